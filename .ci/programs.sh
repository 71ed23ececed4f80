# SPDX-License-Identifier: Apache-2.0
# Sourced by the CI stages that run quorvale, xgen and ydump from a build
# (run from the repository root). ci_programs [BIN-DIRECTORY] sets `bin` to
# the absolute path of BIN-DIRECTORY (default build/bin) and puts it first on
# PATH; where it lacks one of the three programs, they are built in build/
# (a Release build) and build/bin is taken instead.
ci_programs() {
  bin=${1:-build/bin}
  if [ ! -x "$bin/quorvale" ] || [ ! -x "$bin/xgen" ] || [ ! -x "$bin/ydump" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
    cmake --build build -j2 --target quorvale xgen ydump
    bin=build/bin
  fi
  bin=$(cd "$bin" && pwd)
  PATH="$bin:$PATH"
}
