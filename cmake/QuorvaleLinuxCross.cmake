# SPDX-License-Identifier: Apache-2.0
# The body of the Linux cross toolchain files: Debian's cross compiler for
# QUORVALE_CROSS_TRIPLE (set by the toolchain file before it includes this),
# the target's libraries under /usr/<triple>, and qemu-user to run the tests,
# which takes the target's dynamic loader and libraries from there too
# (qemu-<processor>, or QUORVALE_CROSS_QEMU where qemu names it otherwise).
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${QUORVALE_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${QUORVALE_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${QUORVALE_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT QUORVALE_CROSS_QEMU)
  set(QUORVALE_CROSS_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${QUORVALE_CROSS_QEMU} -L /usr/${QUORVALE_CROSS_TRIPLE})
