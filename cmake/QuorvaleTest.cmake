# quorvale_add_test(NAME source... [LIBS lib...]): one GoogleTest program, one line.
if(CMAKE_CROSSCOMPILING)
  # The host's GoogleTest libraries do not fit the target: build them from
  # Debian's sources with the cross compiler, without the project's warnings.
  set(QUORVALE_GTEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources for cross builds")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${QUORVALE_GTEST_SOURCE} ${PROJECT_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  foreach(lib gtest gtest_main)
    target_compile_options(${lib} PRIVATE -w)
    if(NOT TARGET GTest::${lib})
      add_library(GTest::${lib} ALIAS ${lib})
    endif()
  endforeach()
else()
  find_package(GTest REQUIRED)
endif()
include(GoogleTest)

function(quorvale_add_test name)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  add_executable(${name} ${ARG_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE
    QUORVALE_BINARY_DIR="${PROJECT_BINARY_DIR}"
    QUORVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
  quorvale_add_platform_resources(${name})
  if(CMAKE_CROSSCOMPILING)
    # Each start of a program through an emulator costs about a second:
    # one ctest test per program, which runs all of its cases.
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES TIMEOUT 600)
  else()
    gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300)
  endif()
endfunction()
