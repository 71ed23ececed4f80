# SPDX-License-Identifier: Apache-2.0
# Cross build for Linux s390x with Debian's cross compiler
# (g++-s390x-linux-gnu); the tests run under qemu-user.
#   cmake -S . -B build-s390x -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-s390x-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(QUORVALE_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaleLinuxCross.cmake)
