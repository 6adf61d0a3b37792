// The folder of the plug-in library, where its local policy files lie.
#ifndef EDR_PLUGIN_BASE_MODULE_FOLDER_H_
#define EDR_PLUGIN_BASE_MODULE_FOLDER_H_

#include "text/executable_folder.h"
#include "text/wide_string.h"

// Ending in the path separator; empty when the library's path cannot be had.
WideString GetModuleFolder();

#endif  // EDR_PLUGIN_BASE_MODULE_FOLDER_H_
