# SPDX-License-Identifier: MIT
# Regenerates the sample image and fails if it differs from the committed one.
execute_process(COMMAND ${MAKE_SAMPLE} ${OUTPUT} RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "make_sample failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${SAMPLE} ${OUTPUT} RESULT_VARIABLE same)
if(NOT same EQUAL 0)
  message(FATAL_ERROR "samples/sample.d88 is out of date: regenerate it with make_sample")
endif()
