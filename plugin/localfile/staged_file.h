// A new version of a file, written beside it first and put in its place in one step later,
// so that a reader, or a process that dies at any point, finds either the old or the whole
// new content.
#ifndef EDR_PLUGIN_LOCALFILE_STAGED_FILE_H_
#define EDR_PLUGIN_LOCALFILE_STAGED_FILE_H_

#include <string>

#include "platform/win_api.h"
#include "plugin/base/status.h"
#include "plugin/localfile/text_pieces.h"
#include "text/wide_string.h"

// The temporary file that stands beside `path` while a new version of it is staged:
// path + ".tmp". Only when something else holds that name (a folder, or another run that is
// staging the same file) does a write stage under a name of its own,
// path + ".<16 random hex digits>.tmp", and say so at kLogFailure.
WideString StagingPathFor(const WideString& path);

// Removes the staging files of `path` (the two kinds of name above, exactly) that no live run
// has: a run holds a lock on its staging file from its creation until it is moved or
// discarded, and the system lets go of a process's locks when it dies; so what a process that
// died while staging left is removed, and a file that another run, in this process or
// another, is staging stays. Nothing else in the folder is touched: no other file's staging
// files, no folder. Every write of `path` does this first, so leftovers never pile up.
void RemoveDeadStagingFiles(const WideString& path);

// Deletes a local file, trying again for up to a second while another handle holds it open
// without FILE_SHARE_DELETE (Windows refuses the delete meanwhile). A failure, with the
// system's error, when it is still there (or was never there).
Status DeleteLocalFile(const WideString& path);

// Renames a local file in one step, replacing what is at `to`, trying again as DeleteLocalFile
// does while another handle holds it; the new name is on the disk when it returns. A failure,
// with the system's error, when the file stays where it was.
Status MoveLocalFile(const WideString& from, const WideString& to);

// The line of a local file that could not be saved at `path`, with the failure's reason:
// "Local policy XML file save failure! <reason>, path=<path>" at kLogFailure.
void LogSaveFailure(const Status& failure, const WideString& path);

class StagedFile {
 public:
  StagedFile() = default;
  // Removes a temporary file that was staged but never moved into place.
  ~StagedFile();
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;

  // Writes `head` followed by `body`, piece by piece as `body` hands the pieces on, to the
  // temporary file of `path` and flushes it to the disk; the file at `path` is not touched.
  // Temporary files already there from processes that died are removed
  // (RemoveDeadStagingFiles); one that is a link is removed, never written through; a folder,
  // or a live run's file, stays, and the write takes a name of its own (see StagingPathFor).
  // The staged file stays open and locked until it is moved or discarded. On failure nothing is
  // left staged and the status names the step and the system's error (or a folder in the file's
  // place, or memory that `body` could not have); the caller logs it (LogSaveFailure). When `body`
  // throws anything but std::bad_alloc, nothing is left staged and the exception goes on to the
  // caller.
  Status Write(const WideString& path, const std::string& head, const TextSource& body);

  // Makes sure, before anything relies on the move (the store's batch), that the staged file
  // will be able to take its place. Windows refuses to move a file over one that a handle
  // without FILE_SHARE_DELETE holds (a scanner, a backup): the file at `path` is opened for
  // deleting, which waits for such a handle to go, up to kClaimWaitMilliseconds, and, held
  // until the move, keeps new ones from being opened. Ok when there is no file at `path`.
  // A failure, with the step and the system's error, when the file cannot be had; nothing is
  // then staged.
  Status ClaimPlace();

  // Moves the staged file over the file at `path`, replacing it in one step, and returns
  // once the move is on the disk. A failure, with the step and the system's error, when
  // nothing is staged or the move fails; the temporary file is then removed and the old file
  // stays as it was.
  Status MoveIntoPlace();

  // Removes the staged file, if any; the file at `path` stays as it was.
  void Discard();

  bool staged() const { return !temporaryPath_.empty(); }

  static constexpr DWORD kClaimWaitMilliseconds = 5000;

 private:
  void ReleasePlace();
  void CloseStaging();

  WideString path_;
  WideString temporaryPath_;
  HANDLE staging_ = INVALID_HANDLE_VALUE;  // the staged file, open and locked as a live run's
  HANDLE place_ = INVALID_HANDLE_VALUE;    // the file at path_, held for deleting
};

#endif  // EDR_PLUGIN_LOCALFILE_STAGED_FILE_H_
