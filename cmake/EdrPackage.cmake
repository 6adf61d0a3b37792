# The contract as a CMake package, for host teams: `cmake --install` puts the interfaces'
# headers, the function-code parameter library and the reference host library with
# EDRWhitelistConfig.cmake into the prefix, so that a host's own project builds with
#   find_package(EDRWhitelist CONFIG REQUIRED)
#   target_link_libraries(myhost PRIVATE EDRWhitelist::host)
# Its files are the install component "development" (the agent folder is "agent"): a
# cross-build installs only them into its sysroot with `--component development`.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(EDR_PACKAGE_NAME EDRWhitelist)
# The headers keep their project paths ("interfaces/host_interfaces.h") under a folder of the
# package's own, so that folder names as plain as interfaces/ or text/ do not land in the
# prefix's include/ itself.
set(EDR_PACKAGE_INCLUDEDIR ${CMAKE_INSTALL_INCLUDEDIR}/${EDR_PACKAGE_NAME})
set(EDR_PACKAGE_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/${EDR_PACKAGE_NAME})

set_target_properties(edr_interfaces PROPERTIES EXPORT_NAME interfaces)
set_target_properties(edrplatform PROPERTIES EXPORT_NAME platform)
# The shipped layer behind it (platform/CMakeLists.txt): on POSIX libedrplatform.so, on Windows,
# where the layer is kernel32, the services table and the host services of platform_host.h.
# The test layer is not part of the package.
set_target_properties(edrplatform_shipped PROPERTIES EXPORT_NAME platform_library)
set_target_properties(edr_text PROPERTIES EXPORT_NAME text)
set_target_properties(edr_xml PROPERTIES EXPORT_NAME xml)
set_target_properties(edr_param PROPERTIES EXPORT_NAME param)
set_target_properties(edr_reference_host PROPERTIES EXPORT_NAME host)
set(package_targets edr_interfaces edrplatform edrplatform_shipped edr_text edr_xml edr_param
                    edr_reference_host)

if(NOT WIN32)
  # A host links the platform layer by its path in the prefix, and CMake gives the host that
  # folder as an absolute run path, which a move of the prefix leaves behind. A host lies in
  # the agent folder (beside the store library, where the plug-in looks for it), which holds
  # the platform layer beside the host and, when the agent folder is the prefix, in lib/ too:
  # run paths relative to the host find it wherever the folder is moved. They reach the linker
  # in a response file of the package, since each generator quotes a '$' of a link option in
  # its own way (the Makefiles' reaches the linker as "$$ORIGIN", Ninja's as "$").
  set(EDR_HOST_RUN_PATH_FILE host-run-path.rsp)
  file(WRITE ${CMAKE_BINARY_DIR}/package/${EDR_HOST_RUN_PATH_FILE}
       "-rpath=$ORIGIN:$ORIGIN/${CMAKE_INSTALL_LIBDIR}\n")
  install(FILES ${CMAKE_BINARY_DIR}/package/${EDR_HOST_RUN_PATH_FILE}
          DESTINATION ${EDR_PACKAGE_CMAKEDIR} COMPONENT development)
  target_link_options(edrplatform INTERFACE
    "$<INSTALL_INTERFACE:LINKER:@$<INSTALL_PREFIX>/${EDR_PACKAGE_CMAKEDIR}/${EDR_HOST_RUN_PATH_FILE}>")
endif()

install(TARGETS ${package_targets} EXPORT EDRWhitelistTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
  INCLUDES DESTINATION ${EDR_PACKAGE_INCLUDEDIR})

# The headers of those targets and what they include; of text/ only what a host uses.
foreach(header
    interfaces/function_codes.h
    interfaces/host_interfaces.h
    interfaces/plugin_log_texts.h
    interfaces/store_library_api.h
    interfaces/store_tables.h
    interfaces/telm_base.h
    platform/win_api.h
    platform/platform_host.h
    text/wide_string.h
    text/text_convert.h
    text/executable_folder.h
    agent/param/fun_param.h
    agent/param/param_element.h
    agent/param/param_storage.h
    agent/param/host_object_base.h
    agent/host/reference_host.h)
  get_filename_component(folder ${header} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${header} DESTINATION ${EDR_PACKAGE_INCLUDEDIR}/${folder}
          COMPONENT development)
endforeach()

install(EXPORT EDRWhitelistTargets NAMESPACE ${EDR_PACKAGE_NAME}::
        DESTINATION ${EDR_PACKAGE_CMAKEDIR} COMPONENT development)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/EDRWhitelistConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/EDRWhitelistConfig.cmake
  INSTALL_DESTINATION ${EDR_PACKAGE_CMAKEDIR})
# A host built against another major version would see other interfaces.
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/EDRWhitelistConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/EDRWhitelistConfig.cmake
              ${CMAKE_BINARY_DIR}/package/EDRWhitelistConfigVersion.cmake
        DESTINATION ${EDR_PACKAGE_CMAKEDIR} COMPONENT development)
