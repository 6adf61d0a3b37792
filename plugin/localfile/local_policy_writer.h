// Writing the local policy file: the eight current lists as the UTF-8 XML file that the
// reader loads at the next policy.
#ifndef EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_WRITER_H_
#define EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_WRITER_H_

#include "plugin/base/status.h"
#include "plugin/localfile/staged_file.h"
#include "plugin/localfile/text_pieces.h"
#include "plugin/policy/policy_lists.h"
#include "text/wide_string.h"

// Stages the new file at `path` for the lists: the byte-order mark, then the printed
// document in UTF-8, written and flushed to the disk as `staged`, which the caller moves
// into place once the store holds the same rules. The lists are only read. True, with the
// completion line, when the file is staged; false, with the reason at kLogFailure and no
// completion line, when it is not (nothing is then staged). Never throws.
bool WriteLocPlcXml(const PolicyLists& current, const WideString& path, StagedFile* staged);

// Stages the file as above and moves it into place at once; the old file is replaced in one
// step and only by a complete new one. False when either step failed (logged at
// kLogFailure); the old file is then as it was.
bool WriteLocPlcXml(const PolicyLists& current, const WideString& path);

// The staging step of WriteLocPlcXml for any text: the byte-order mark, then `text` as it
// hands its pieces on, staged as `staged` (StagedFile::Write). Nothing is logged of a failure
// of the file's (the caller tells the status, LogSaveFailure). Never throws: out of memory is
// kOutOfMemory, and anything else that `text` throws is logged as what it is and is
// kUnexpected; nothing is then staged.
Status StageLocalFile(const WideString& path, const TextSource& text, StagedFile* staged);

#endif  // EDR_PLUGIN_LOCALFILE_LOCAL_POLICY_WRITER_H_
