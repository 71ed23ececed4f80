# SPDX-License-Identifier: Apache-2.0
# Cross build for 32-bit Windows (x86) with Debian's mingw-w64
# (g++-mingw-w64-i686-posix); its tests need Wine's 32-bit part (wine32).
#   cmake -S . -B build-windows-i686 -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw-w64-i686.cmake
set(CMAKE_SYSTEM_PROCESSOR i686)
set(QUORVALE_MINGW_PREFIX i686-w64-mingw32)
include(${CMAKE_CURRENT_LIST_DIR}/QuorvaleMingwCross.cmake)
