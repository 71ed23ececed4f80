# SPDX-License-Identifier: Apache-2.0
# Run by `cmake --install`, with PAGES, BUILT (where page.1.in lies), STAGING,
# DOCDIR, MANDIR, HTMLDIR and MANDOC set by the install rule of
# CMakeLists.txt. Finishes each page for the prefix installed to (the path of
# the documents it names) and installs it: as roff into MANDIR/man1, or,
# where MANDOC is set (Windows, which has no man), rendered by mandoc as one
# self-contained HTML file into HTMLDIR, its references to the other pages
# made links. An archive (.tar.gz, .zip), which CPack fills from a staging
# directory as the prefix, is unpacked anywhere: its pages give the path from
# its top.
set(docdir "${CMAKE_INSTALL_PREFIX}/")
if(CMAKE_INSTALL_PREFIX MATCHES "/_CPack_Packages/")
  set(docdir "")
endif()
if(NOT DOCDIR STREQUAL "")
  string(APPEND docdir "${DOCDIR}/")
endif()
# Emptied first: a page of an earlier configuration is not one of this install.
file(REMOVE_RECURSE "${STAGING}")
file(MAKE_DIRECTORY "${STAGING}")
foreach(page IN LISTS PAGES)
  file(READ "${BUILT}/${page}.1.in" roff)
  string(REPLACE "%DOCDIR%/" "${docdir}" roff "${roff}")
  file(WRITE "${STAGING}/${page}.1" "${roff}")
  if(NOT MANDOC)
    file(INSTALL "${STAGING}/${page}.1" DESTINATION "${CMAKE_INSTALL_PREFIX}/${MANDIR}/man1")
    continue()
  endif()
  execute_process(COMMAND "${MANDOC}" -T html "${STAGING}/${page}.1"
    OUTPUT_VARIABLE html ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "mandoc -T html failed on ${page}.1 (${result}):\n${errors}")
  endif()
  foreach(other IN LISTS PAGES)
    string(REPLACE "<b>${other}</b>(1)" "<a href=\"${other}.1.html\"><b>${other}</b>(1)</a>"
           html "${html}")
  endforeach()
  file(WRITE "${STAGING}/${page}.1.html" "${html}")
  file(INSTALL "${STAGING}/${page}.1.html" DESTINATION "${CMAKE_INSTALL_PREFIX}/${HTMLDIR}")
endforeach()
