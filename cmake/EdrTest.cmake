# edr_add_test(NAME SOURCES src... [LIBS lib...] [LABELS label...] [SHIPPED_LAYER])
# One GoogleTest executable per area, registered with CTest test by test. LABELS marks every
# test of the executable (e.g. "concurrency", which CI also runs under ThreadSanitizer).
# SHIPPED_LAYER links the shipped platform layer instead of the test layer, for what a host
# program gets of it.
#
# A test program is held to the layers as a library is (EdrLayers.cmake): it sees the headers
# of what it links, of the layers that its folder tests (edr_test_layers), of the test support
# (tests/support) and of its own folder, and no others. The plug-in as a whole
# (edrwhitelist_core) it links but does not see: what a test of one layer reaches above it is
# linked, not included.
include(GoogleTest)

# edr_test_binary(<target>...): the binaries link the test layer of the platform, with its
# seams (platform/platform_testing.h), instead of the shipped one; on Windows a test build of
# a DLL looks up the services table that its test program exports.
function(edr_test_binary)
  set_target_properties(${ARGN} PROPERTIES EDR_TEST_SEAMS ON)
endfunction()

# edr_test_layers(<library>...): the layers that the tests of the calling folder test; each
# test program there links them and sees their headers.
macro(edr_test_layers)
  set(EDR_TEST_LAYERS ${ARGN})
endmacro()

function(edr_add_test name)
  cmake_parse_arguments(ARG "SHIPPED_LAYER" "" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  # Its own folder, and on the test layer the seams' header.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(view ${folder})
  if(NOT ARG_SHIPPED_LAYER)
    edr_test_binary(${name})
    list(APPEND view platform/platform_testing.h)
  endif()
  edr_header_view(${name} PRIVATE ${view})
  list(TRANSFORM ARG_LIBS REPLACE "^edrwhitelist_core$" edr_test_plugin_link)
  target_link_libraries(${name} PRIVATE ${EDR_TEST_LAYERS} ${ARG_LIBS} edr_test_headers
                        GTest::gtest GTest::gtest_main Threads::Threads)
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
