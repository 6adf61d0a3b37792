# edr_add_valgrind_test(NAME TARGET FILTER)
# Runs the GoogleTest cases of TARGET that FILTER selects under valgrind, which fails the test
# on any invalid read: for reads made inside a library that no sanitizer build instruments
# (TinyXML's). Registered only where valgrind runs the binaries themselves.
find_program(EDR_VALGRIND valgrind)
function(edr_add_valgrind_test name target filter)
  if(EDR_VALGRIND AND NOT EDR_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
    add_test(NAME ${name}
             COMMAND ${EDR_VALGRIND} --quiet --error-exitcode=1 --leak-check=no
                     $<TARGET_FILE:${target}> --gtest_filter=${filter})
    set_tests_properties(${name} PROPERTIES TIMEOUT 300 LABELS "valgrind;posix")
  endif()
endfunction()
