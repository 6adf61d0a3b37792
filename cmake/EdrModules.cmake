# edr_run_path(<target> <path>): on POSIX the binary's run path is exactly <path> (relative to
# $ORIGIN), in the build as in the agent folder: the folders of what it links in the build
# (such as that of the shipped platform library) are no place for a shipped binary to look.
function(edr_run_path target path)
  set_target_properties(${target} PROPERTIES BUILD_WITH_INSTALL_RPATH ON INSTALL_RPATH "${path}")
endfunction()

# edr_shared_module(<target> EXPORTS <version script> DESCRIPTION <text> [NO_UNDEFINED]
#                   [RUN_PATH <path>] [TEST_BUILD] [OUTPUT_DIR <folder>])
# What every shared library of the project's has: hidden visibility, on POSIX the version
# script that keeps it to its exports (standard library template instances would get out
# otherwise) and its run path (edr_run_path), on Windows a version resource that names its job. TEST_BUILD links the test
# layer of the platform (platform/CMakeLists.txt); OUTPUT_DIR puts the file elsewhere than
# beside the programs.
function(edr_shared_module target)
  cmake_parse_arguments(ARG "NO_UNDEFINED;TEST_BUILD" "EXPORTS;DESCRIPTION;OUTPUT_DIR;RUN_PATH" ""
                        ${ARGN})
  set_target_properties(${target} PROPERTIES CXX_VISIBILITY_PRESET hidden
                                             VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    edr_version_resource(${target} "${ARG_DESCRIPTION}")
  else()
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${ARG_EXPORTS})
    target_link_options(${target} PRIVATE -Wl,--version-script=${ARG_EXPORTS})
    if(ARG_NO_UNDEFINED)
      target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
    if(NOT ARG_RUN_PATH)
      set(ARG_RUN_PATH "$ORIGIN")
    endif()
    edr_run_path(${target} "${ARG_RUN_PATH}")
  endif()
  if(ARG_TEST_BUILD)
    edr_test_binary(${target})
  endif()
  if(ARG_OUTPUT_DIR)
    # A DLL is a run-time output on Windows.
    set_target_properties(${target} PROPERTIES LIBRARY_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR}
                                               RUNTIME_OUTPUT_DIRECTORY ${ARG_OUTPUT_DIR})
  endif()
endfunction()
