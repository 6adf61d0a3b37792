# edr_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [SHIPPED_LAYER])
# One GoogleTest executable per area, registered with CTest test by test. LABELS marks every
# test of the executable (e.g. "concurrency", which CI also runs under ThreadSanitizer).
# SHIPPED_LAYER links the shipped platform layer instead of the test layer, for what a host
# program gets of it.
include(GoogleTest)

# edr_test_binary(<target>...): the binaries link the test layer of the platform, with its
# seams (platform/platform_testing.h), instead of the shipped one; on Windows a test build of
# a DLL looks up the services table that its test program exports.
function(edr_test_binary)
  set_target_properties(${ARGN} PROPERTIES EDR_TEST_SEAMS ON)
endfunction()

function(edr_add_test name)
  cmake_parse_arguments(ARG "SHIPPED_LAYER" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  if(NOT ARG_SHIPPED_LAYER)
    edr_test_binary(${name})
  endif()
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  # Cross-built tests are listed when ctest runs, through the emulator (Wine): listing them
  # at build time would run Wine inside the build, and CMake deletes a test program whose
  # listing failed.
  set(mode)
  if(CMAKE_CROSSCOMPILING)
    set(mode DISCOVERY_MODE PRE_TEST)
  endif()
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES ${mode}
                       PROPERTIES TIMEOUT 300)
  if(ARG_LABELS)
    # The labels are set by a file that CTest reads after the discovered tests, from the list
    # of their names: handed through PROPERTIES, a list of labels kept only its first.
    set(labels_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
    file(WRITE ${labels_file}
         "foreach(test IN LISTS ${name}_TESTS)\n"
         "  set_tests_properties(\"\${test}\" PROPERTIES LABELS \"${ARG_LABELS}\")\n"
         "endforeach()\n")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${labels_file})
  endif()
endfunction()
