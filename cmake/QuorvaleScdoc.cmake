# SPDX-License-Identifier: Apache-2.0
cmake_minimum_required(VERSION 3.25)
# Script: cmake -DSCDOC=scdoc -DINPUT=page.1.scd -DOUTPUT=page.1 -DDOCDIR=/usr/local/share/doc/quorvale
#         [-DOMIT=page;...] -P QuorvaleScdoc.cmake
# Writes OUTPUT.in, the page with the text %DOCDIR%/ where it names a file of
# the documentation directory (the install puts the directory it installs to
# there), and OUTPUT with DOCDIR/ there, the page as the build tree shows it.
# References "*NAME*(1)" to the pages in OMIT, those of programs this build
# leaves out, are taken out of the SEE ALSO lists first.
# scdoc reads standard input and writes standard output; a failed run leaves
# no page behind, so that the next build tries again.
file(READ ${INPUT} text)
foreach(page IN LISTS OMIT)
  string(REPLACE ", *${page}*(1)" "" text "${text}")
  string(REPLACE "*${page}*(1), " "" text "${text}")
endforeach()
set(filtered ${OUTPUT}.scd)
file(WRITE ${filtered} "${text}")
execute_process(COMMAND ${SCDOC}
  INPUT_FILE ${filtered}
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULT_VARIABLE result)
file(REMOVE ${filtered})
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${INPUT}: ${result}")
endif()
file(READ ${OUTPUT}.tmp roff)
string(REPLACE "%DOCDIR%/" "${DOCDIR}/" built "${roff}")
file(WRITE ${OUTPUT}.built "${built}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT}.in)
file(RENAME ${OUTPUT}.built ${OUTPUT})
