# What the Windows build adds: a VERSIONINFO resource in every shipped binary, and the
# shipping of a binary stripped, with its debug information in a file beside it.
enable_language(RC)

set(EDR_VERSION_RC_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/version.rc.in)

# edr_version_resource(<target> <description>): FileVersion and ProductVersion are the
# project's version; FileDescription names the binary's job.
function(edr_version_resource target description)
  get_target_property(type ${target} TYPE)
  if(type STREQUAL "EXECUTABLE")
    set(EDR_RC_FILE_TYPE "0x1L")  # VFT_APP
  else()
    set(EDR_RC_FILE_TYPE "0x2L")  # VFT_DLL
  endif()
  set(EDR_RC_DESCRIPTION "${description}")
  set(EDR_RC_ORIGINAL_NAME "$<TARGET_FILE_NAME:${target}>")
  set(rc ${CMAKE_CURRENT_BINARY_DIR}/${target}_version.rc)
  configure_file(${EDR_VERSION_RC_TEMPLATE} ${rc}.in @ONLY)
  file(GENERATE OUTPUT ${rc} INPUT ${rc}.in)
  target_sources(${target} PRIVATE ${rc})
endfunction()

# edr_ship_commands(<var> <target> <destination folder>): the commands that put the target's
# file into the folder stripped, with <file>.debug beside it and a debug link to that.
function(edr_ship_commands var target destination)
  set(file $<TARGET_FILE:${target}>)
  set(shipped ${destination}/$<TARGET_FILE_NAME:${target}>)
  set(${var}
    COMMAND ${CMAKE_OBJCOPY} --only-keep-debug ${file} ${shipped}.debug
    COMMAND ${CMAKE_OBJCOPY} --strip-all --add-gnu-debuglink=${shipped}.debug ${file} ${shipped}
    PARENT_SCOPE)
endfunction()

# edr_large_address_aware(<target>): a 32-bit program may use the 4 GB that a 64-bit Windows
# gives it rather than 2. An x64 program has the whole space already (the linker marks it so).
function(edr_large_address_aware target)
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    target_link_options(${target} PRIVATE -Wl,--large-address-aware)
  endif()
endfunction()
