// The folder of the host process's executable, where the agent's libraries and its store lie:
// the plug-in and the reference host find them there alike.
#ifndef EDR_TEXT_EXECUTABLE_FOLDER_H_
#define EDR_TEXT_EXECUTABLE_FOLDER_H_

#include "text/wide_string.h"

// Without a trailing separator (but for the root); empty when the executable's path cannot
// be had whole, since a path cut at the buffer's end names a folder above the real one.
WideString GetExecutableFolder();

// The folder part of a path, up to and including its last separator; empty without one.
WideString FolderOfPath(const WideString& path);

#endif  // EDR_TEXT_EXECUTABLE_FOLDER_H_
