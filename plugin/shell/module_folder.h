#ifndef EDR_PLUGIN_SHELL_MODULE_FOLDER_H_
#define EDR_PLUGIN_SHELL_MODULE_FOLDER_H_

#include "plugin/common/wide_string.h"

// The folder of the plug-in library, ending in the path separator; empty when the library's
// path cannot be had.
WideString GetModuleFolder();

// The folder of the host process's executable, without a trailing separator (but for the
// root), where the agent's libraries and the store lie; empty when the executable's path
// cannot be had whole, since a path cut at the buffer's end names a folder above the real one.
WideString GetExecutableFolder();

// The folder part of a path, up to and including its last separator; empty without one.
WideString FolderOfPath(const WideString& path);

#endif  // EDR_PLUGIN_SHELL_MODULE_FOLDER_H_
