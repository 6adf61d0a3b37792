# Copies into the agent folder every shared library that its binaries need at run time and
# that is not one of the system's base libraries (the C and C++ run-times and the loader), so
# that the folder runs on a machine where only those are installed: SQLite, JsonCpp, TinyXML
# and libcrypto come along. The binaries find the copies through their $ORIGIN run paths: the
# programs and the agent's libraries beside themselves, the plug-in one folder up.
#   cmake -DAGENT_DIR=<agent folder> -DHOST=<edrhost> -DLIBRARIES=<library>|<library>|...
#         -P bundle_runtime.cmake
# HOST and LIBRARIES are the build's own files, not the agent folder's copies: their run paths
# lead to the build's output folder, so the system's libraries are found where they are
# installed, never as copies an earlier build left in the agent folder.
if(NOT AGENT_DIR OR NOT HOST OR NOT LIBRARIES)
  message(FATAL_ERROR "AGENT_DIR, HOST and LIBRARIES must be set")
endif()
string(REPLACE "|" ";" LIBRARIES "${LIBRARIES}")

# What every Linux system has. The sanitizer run-times belong to the compiler of a test build.
set(base_libraries
  "^ld-linux" "^linux-vdso" "^libc\\.so" "^libm\\.so" "^libmvec\\.so" "^libdl\\.so"
  "^libpthread\\.so" "^librt\\.so" "^libstdc\\+\\+\\.so" "^libgcc_s\\.so"
  "^lib(a|l|t|ub)san\\.so"
  # The platform library is the agent's own, copied already from its shipped build; the
  # build's output folder holds its test build under the same name.
  "^libedrplatform\\.so")

# The store library and the base library are loaded with dlopen: nobody names them as needed.
file(GET_RUNTIME_DEPENDENCIES
  EXECUTABLES "${HOST}"
  LIBRARIES ${LIBRARIES}
  RESOLVED_DEPENDENCIES_VAR resolved
  UNRESOLVED_DEPENDENCIES_VAR unresolved
  PRE_EXCLUDE_REGEXES ${base_libraries})
if(unresolved)
  message(FATAL_ERROR "The agent folder needs libraries that are nowhere to be found: ${unresolved}")
endif()

get_filename_component(own_folder "${HOST}" DIRECTORY)
get_filename_component(own_folder "${own_folder}" REALPATH)
foreach(library IN LISTS resolved)
  get_filename_component(folder "${library}" DIRECTORY)
  get_filename_component(folder "${folder}" REALPATH)
  if(folder STREQUAL own_folder)
    continue()  # one of the agent's own, which the agent folder has already
  endif()
  # Under the name the binaries ask for (the link's name), with the content of its target.
  get_filename_component(name "${library}" NAME)
  get_filename_component(target "${library}" REALPATH)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E copy_if_different "${target}" "${AGENT_DIR}/${name}"
                  RESULT_VARIABLE copied)
  if(NOT copied EQUAL 0)
    message(FATAL_ERROR "Cannot copy ${target} into ${AGENT_DIR}")
  endif()
endforeach()
