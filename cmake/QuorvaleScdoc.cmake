# SPDX-License-Identifier: Apache-2.0
# Script: cmake -DSCDOC=scdoc -DINPUT=page.1.scd -DOUTPUT=page.1 -P QuorvaleScdoc.cmake
# scdoc reads standard input and writes standard output; a failed run leaves
# no page behind, so that the next build tries again.
execute_process(COMMAND ${SCDOC}
  INPUT_FILE ${INPUT}
  OUTPUT_FILE ${OUTPUT}.tmp
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE ${OUTPUT}.tmp)
  message(FATAL_ERROR "scdoc failed on ${INPUT}: ${result}")
endif()
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
