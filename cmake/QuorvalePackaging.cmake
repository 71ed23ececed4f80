# SPDX-License-Identifier: Apache-2.0
# Packages made by CPack from what `cmake --install` installs: the programs
# (y2mseed where libmseed was found), the man pages (where scdoc was found),
# the README with the documents it links to, and the license under
# share/doc/quorvale.
#
#   cmake -S . -B build-pkg -DCMAKE_BUILD_TYPE=Release -DQUORVALE_BUILD_TESTS=OFF
#   cmake --build build-pkg -j2 && (cd build-pkg && cpack -G DEB && cpack -G TGZ)

# The documents the README links to, and the Slurm script it shows, at the
# same paths beside it, so that every link of the installed README leads to a
# file of the package.
set(quorvale_readme_docs CHANGELOG.md CONTRIBUTING.md bench/README.md docs/formats.md
    docs/hardening.md docs/porting.md docs/scale.md docs/windows.md docs/yplot-example.png
    python/README.md)
if(WIN32)
  # The Windows .zip keeps the programs at its top, beside the README and the
  # license.
  install(FILES ${PROJECT_SOURCE_DIR}/README.md ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION .)
  set(quorvale_docdir .)
else()
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
  # The license in Debian's machine-readable copyright format, where Debian
  # keeps it for every package; its text is in /usr/share/common-licenses.
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright
          DESTINATION ${CMAKE_INSTALL_DOCDIR})
  set(quorvale_docdir ${CMAKE_INSTALL_DOCDIR})
endif()
foreach(doc IN LISTS quorvale_readme_docs)
  get_filename_component(subdir ${doc} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${doc} DESTINATION ${quorvale_docdir}/${subdir})
endforeach()
install(PROGRAMS ${PROJECT_SOURCE_DIR}/tools/slurm/quorvale-array.sh
        DESTINATION ${quorvale_docdir}/tools/slurm)

set(CPACK_PACKAGE_NAME quorvale)
set(CPACK_PACKAGE_VENDOR "quorvale developers")
set(CPACK_PACKAGE_CONTACT "quorvale developers <quorvale@example.org>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "batch decompressor for Steim-1 seismic data files")
set(CPACK_PACKAGE_DESCRIPTION
    "quorvale converts every X-file (4096-byte blocks of Steim-1 compressed seismic\n"
    "samples behind a tagged header) that matches a wildcard pattern into a Y file:\n"
    "the same samples as little-endian int32, exact to the last sample, behind a\n"
    "header with their mean, largest and smallest value. Companion tools: xgen\n"
    "makes X-files, ydump shows and verifies Y files, y2mseed writes them as\n"
    "miniSEED.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_RESOURCE_FILE_README ${PROJECT_SOURCE_DIR}/README.md)
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
set(CPACK_SOURCE_GENERATOR "")

# Debian package: section science, dependencies computed from the programs'
# shared libraries by dpkg-shlibdeps (from dpkg-dev) where it is installed.
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
find_program(QUORVALE_DPKG_SHLIBDEPS dpkg-shlibdeps)
if(QUORVALE_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  message(STATUS "dpkg-shlibdeps not found: a Debian package made here lists no dependencies")
endif()


# .tar.gz: the installed tree under quorvale-VERSION-SYSTEM/, with the
# license's full text beside the copyright file (systems other than Debian
# have no common-licenses directory). The .deb leaves it out, as Debian asks.
if(NOT WIN32)
  set(CPACK_GENERATOR "DEB;TGZ")
  set(QUORVALE_TGZ_EXTRA ${PROJECT_BINARY_DIR}/cpack-tgz-extra)
  file(MAKE_DIRECTORY ${QUORVALE_TGZ_EXTRA})
  configure_file(${PROJECT_SOURCE_DIR}/LICENSE ${QUORVALE_TGZ_EXTRA}/LICENSE COPYONLY)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/QuorvaleCPackOptions.cmake.in
                 ${PROJECT_BINARY_DIR}/QuorvaleCPackOptions.cmake @ONLY)
  set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/QuorvaleCPackOptions.cmake)
else()
  # Windows: a .zip with the programs (statically linked, no DLLs), their
  # man pages as HTML, the README with the documents it links to, the
  # license (and libmseed's, with a note on its source, beside y2mseed.exe)
  # and the Slurm script. Made in a cross build:
  #   cd build-windows && cpack -G ZIP
  set(CPACK_GENERATOR ZIP)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win32)
  else()
    set(CPACK_PACKAGE_FILE_NAME ${PROJECT_NAME}-${PROJECT_VERSION}-win64)
  endif()
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
endif()

include(CPack)
