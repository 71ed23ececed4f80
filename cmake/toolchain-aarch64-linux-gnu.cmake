# SPDX-License-Identifier: Apache-2.0
# Cross build for Linux aarch64 with Debian's cross compiler
# (g++-aarch64-linux-gnu); the tests run under qemu-user.
#   cmake -S . -B build-aarch64 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-aarch64-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(QUORVALE_CROSS_TRIPLE aarch64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaleLinuxCross.cmake)
