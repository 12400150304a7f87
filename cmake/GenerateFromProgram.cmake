# Run at build time (cmake -P) to make a file from the built program's own output:
#   -DPROGRAM=<tallywick> "-DARGUMENTS=<a b>" -DOUTPUT=<file>
#       the program's standard output with these arguments;
#   -DPROGRAM=<tallywick> "-DARGUMENTS=<a b>" -DTEMPLATE=<file.in> -DOUTPUT=<file>
#       the template with the line `.\" tallywick-reference` replaced by that output;
#   -DGZIP_INPUT=<file> -DOUTPUT=<file.gz>
#       the file compressed with gzip -9n (no name, no time stamp: the same bytes every build).
cmake_minimum_required(VERSION 3.25)

if(GZIP_INPUT)
  find_program(GZIP gzip REQUIRED)
  execute_process(COMMAND ${GZIP} -9nc ${GZIP_INPUT} OUTPUT_FILE ${OUTPUT}.tmp RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "gzip ${GZIP_INPUT} failed: ${result}")
  endif()
  file(RENAME ${OUTPUT}.tmp ${OUTPUT})
  return()
endif()

# A sanitizer build must not fail here over its own reports; the tests are where those count.
set(ENV{ASAN_OPTIONS} "detect_leaks=0")
separate_arguments(arguments UNIX_COMMAND "${ARGUMENTS}")
execute_process(COMMAND ${PROGRAM} ${arguments}
  OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} ${ARGUMENTS} failed (${result}): ${errors}")
endif()
if(TEMPLATE)
  file(READ ${TEMPLATE} page)
  string(REPLACE ".\\\" tallywick-reference\n" "${text}" text "${page}")
endif()
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
