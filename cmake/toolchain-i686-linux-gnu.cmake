# SPDX-License-Identifier: Apache-2.0
# Cross build for 32-bit Linux x86 with Debian's cross compiler
# (g++-i686-linux-gnu, libc6-dev-i386-cross); the tests run under qemu-i386,
# which also runs them where the kernel cannot run 32-bit programs itself.
#   cmake -S . -B build-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686-linux-gnu.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVALE_CROSS_TRIPLE i686-linux-gnu)
set(QUORVALE_CROSS_QEMU qemu-i386)
# Linked statically: under qemu-i386 (Debian 12's 7.2) fork() of a
# dynamically linked 32-bit program never returns in the child, which the
# tests' file-size limits and death tests need.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaleLinuxCross.cmake)
