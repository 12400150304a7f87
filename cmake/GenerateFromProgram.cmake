# Run at build time (cmake -P) to make a file from the built program's own output:
#   -DPROGRAM=<tallywick> "-DARGUMENTS=<a b>" -DOUTPUT=<file>
#       the program's standard output with these arguments;
#   -DPROGRAM=<tallywick> "-DARGUMENTS=<a b>" -DTEMPLATE=<file.in> -DOUTPUT=<file>
#       the template with the line `.\" tallywick-reference` replaced by that output;
#   -DTEMPLATE=<file> -DOUTPUT=<file>
#       the template as it is;
#   -DMANUAL=1 with any of these: a manual page (break points added, see below);
#   -DLANGUAGE=<en|zh_CN> with PROGRAM: the language the program writes in (English when not
#       given), whatever the locale of the build or the builder's own language preference;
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

set(text "")
if(PROGRAM)
  # A sanitizer build must not fail here over its own reports; the tests are where those count.
  set(ENV{ASAN_OPTIONS} "detect_leaks=0")
  if(NOT LANGUAGE)
    set(LANGUAGE en)
  endif()
  set(ENV{LANGUAGE} ${LANGUAGE})
  # No preferences file, so `tallywick settings language` of whoever builds does not count.
  set(ENV{XDG_CONFIG_HOME} ${OUTPUT}.no-config)
  separate_arguments(arguments UNIX_COMMAND "${ARGUMENTS}")
  execute_process(COMMAND ${PROGRAM} ${arguments}
    OUTPUT_VARIABLE text ERROR_VARIABLE errors RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "${PROGRAM} ${ARGUMENTS} failed (${result}): ${errors}")
  endif()
endif()
if(TEMPLATE)
  file(READ ${TEMPLATE} page)
  string(REPLACE ".\\\" tallywick-reference\n" "${text}" text "${page}")
endif()
if(MANUAL)
  # troff breaks lines only at spaces, and Chinese text has none: allow a break after each
  # Chinese punctuation mark (\: breaks there without adding a space).
  string(REGEX REPLACE "(，|、|；|：|。|）)" "\\1\\\\:" text "${text}")
endif()
file(WRITE ${OUTPUT}.tmp "${text}")
file(RENAME ${OUTPUT}.tmp ${OUTPUT})
