# SPDX-License-Identifier: Apache-2.0
# quorvale_add_test(NAME source... [LIBS lib...]): one GoogleTest program, one line.
#
# A native build uses the system's GoogleTest. A cross build compiles it for
# the target from Debian's sources (package googletest), as no installed copy
# fits the target; its warnings are not ours to fix (GCC 12 flags its own
# headers falsely), so it is built without the project's options and quietly.
if(CMAKE_CROSSCOMPILING)
  set(QUORVALE_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH
      "GoogleTest sources built for the target when cross compiling")
  if(NOT EXISTS ${QUORVALE_GTEST_SOURCE_DIR}/CMakeLists.txt)
    message(FATAL_ERROR "Cross compiling needs the GoogleTest sources in "
                        "${QUORVALE_GTEST_SOURCE_DIR} (Debian package googletest)")
  endif()
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUORVALE_GTEST_SOURCE_DIR} ${PROJECT_BINARY_DIR}/googletest
                   EXCLUDE_FROM_ALL SYSTEM)
  foreach(lib gtest gtest_main)
    set_target_properties(${lib} PROPERTIES COMPILE_OPTIONS "-w")
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

# Tests that start the programs put the build's emulator (none natively)
# before the command, so that a cross build's tests run without the kernel
# knowing the target's binaries. Its words are passed joined by spaces.
list(JOIN CMAKE_CROSSCOMPILING_EMULATOR " " QUORVALE_TEST_EMULATOR)

# The longest test takes a few seconds natively and well under a minute under
# qemu-s390x; a test that hangs fails at its limit instead of stalling the run.
if(CMAKE_CROSSCOMPILING_EMULATOR)
  set(QUORVALE_TEST_TIMEOUT 120)
else()
  set(QUORVALE_TEST_TIMEOUT 60)
endif()

# A cross build lists each program's tests when ctest runs, not when it is
# built: the build then needs no emulator, and builds where the target's
# programs cannot run (32-bit Windows without Wine's 32-bit part) still
# compile every test.
if(CMAKE_CROSSCOMPILING)
  set(QUORVALE_TEST_DISCOVERY PRE_TEST)
else()
  set(QUORVALE_TEST_DISCOVERY POST_BUILD)
endif()

function(quorvale_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUORVALE_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QUORVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  quorvale_add_platform_resources(${name})
  # Parameterised cases are listed under the names their suites give them,
  # without the printed parameter value.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 120 NO_PRETTY_VALUES
                       DISCOVERY_MODE ${QUORVALE_TEST_DISCOVERY}
                       PROPERTIES TIMEOUT ${QUORVALE_TEST_TIMEOUT})
endfunction()
