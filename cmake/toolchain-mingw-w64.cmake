# SPDX-License-Identifier: Apache-2.0
# Cross build for Windows x64 with Debian's mingw-w64 (g++-mingw-w64-x86-64-posix).
#   cmake -S . -B build-windows -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64.cmake
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(QUORVALE_MINGW_PREFIX x86_64-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaleMingwCross.cmake)
