// Files in the host's folder, the agent folder that the host executable sits in.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_HOST_FOLDER_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_HOST_FOLDER_H_

#include <stdint.h>

#include "interfaces/host_interfaces.h"

// The path of `name`, relative to the host's folder, in `path` of `size` characters; false
// when it does not fit.
bool PathBesideHost(const WCHAR* name, WCHAR* path, uint32_t size);

// Up to `size` bytes of the file `name` (relative to the host's folder) into `buffer`; false
// when it cannot be opened or read.
bool ReadFileBesideHost(const WCHAR* name, char* buffer, uint32_t size, uint32_t* read);

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_HOST_FOLDER_H_
