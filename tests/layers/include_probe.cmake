# Compiles one file per header that holds only an include of it, with the include paths and
# flags of one library: each header in SEES must compile, each in REFUSES must fail because the
# compiler cannot find it (any other failure is a failure of this test, not a refusal).
#   cmake -DCOMPILER=... -DFLAGS=... -DINCLUDES=... -DDEFINES=... -DWORK=... -DLIBRARY=...
#         -DSEES=... -DREFUSES=... -P include_probe.cmake
cmake_minimum_required(VERSION 3.20)
file(MAKE_DIRECTORY ${WORK})
# The compiler's messages in English, whatever the locale of the run (the Windows suite runs in
# zh_CN.UTF-8 too).
set(ENV{LC_ALL} C)
set(ENV{LANGUAGE} C)
set(arguments ${FLAGS})
foreach(dir IN LISTS INCLUDES)
  list(APPEND arguments -I${dir})
endforeach()
foreach(definition IN LISTS DEFINES)
  list(APPEND arguments -D${definition})
endforeach()

set(failures 0)
set(number 0)
foreach(expected IN ITEMS SEES REFUSES)
  foreach(header IN LISTS ${expected})
    math(EXPR number "${number} + 1")
    set(probe ${WORK}/probe_${number}.cpp)
    file(WRITE ${probe} "#include \"${header}\"\n")
    execute_process(COMMAND ${COMPILER} ${arguments} -fsyntax-only ${probe}
                    RESULT_VARIABLE result OUTPUT_VARIABLE output ERROR_VARIABLE output)
    string(FIND "${output}" "${header}" named)
    # GCC: "No such file or directory"; Clang: "file not found".
    string(REGEX MATCH "No such file or directory|file not found" missing "${output}")
    if(expected STREQUAL "SEES" AND NOT result EQUAL 0)
      message("${LIBRARY} cannot include ${header}, which it links:\n${output}")
      math(EXPR failures "${failures} + 1")
    elseif(expected STREQUAL "REFUSES" AND result EQUAL 0)
      message("${LIBRARY} includes ${header}, which it does not link")
      math(EXPR failures "${failures} + 1")
    elseif(expected STREQUAL "REFUSES" AND (named EQUAL -1 OR NOT missing))
      message("${LIBRARY}: ${header} failed for another reason than not being found:\n${output}")
      math(EXPR failures "${failures} + 1")
    else()
      message("${LIBRARY}: ${header}: ${expected} as expected")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} of ${number} includes went against the layers")
endif()
