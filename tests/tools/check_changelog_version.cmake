# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Script: cmake -DCHANGELOG=CHANGELOG.md -DVERSION=1.5 -P check_changelog_version.cmake
# The newest release the changelog names (its first "## [X.Y]" heading after
# [Unreleased]) must be VERSION, the release project() gives the programs.
file(STRINGS ${CHANGELOG} headings REGEX "^## \\[[^]]+\\]")
set(latest "")
foreach(heading IN LISTS headings)
  string(REGEX REPLACE "^## \\[([^]]+)\\].*$" "\\1" name "${heading}")
  if(NOT name STREQUAL "Unreleased")
    set(latest "${name}")
    break()
  endif()
endforeach()
if(NOT latest STREQUAL VERSION)
  message(FATAL_ERROR "${CHANGELOG} names ${latest} as the newest release; the programs say ${VERSION}")
endif()
message(STATUS "the changelog's newest release is ${VERSION}, as the programs say")
