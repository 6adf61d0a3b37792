// Where the layer asks whether a test stands in for the system: the executable's path, thread
// starts, the system's randomness, write-through moves and the ANSI code page. The layer is
// built twice from the same sources: the shipped library, where each question below is a
// constant that the compiler folds away, and the test library (EDR_PLATFORM_TEST_SEAMS, with
// test_seams.cpp), whose answers the setters of platform_testing.h change. Nothing of a test
// is in the shipped library: no setter, no state, no exported name.
#ifndef EDR_PLATFORM_POSIX_TEST_SEAMS_H_
#define EDR_PLATFORM_POSIX_TEST_SEAMS_H_

#include <string>

#include "platform/win_api.h"

namespace edr_platform {
namespace seams {

#if defined(EDR_PLATFORM_TEST_SEAMS)
// True, with the path, while a test has set the executable's path.
bool ExecutablePathOverride(std::u16string* path);
// True when a test has asked that this thread start fail.
bool TakeFailingThreadStart();
// True when a test has asked that this draw of randomness fail.
bool TakeFailingRandomDraw();
// A move with MOVEFILE_WRITE_THROUGH has succeeded.
void CountWriteThroughMove();
// What a simulated power cut undoes (SimulatePowerCutForTesting): data written through `fd`
// and not yet flushed; a rename about to be made, with the folders that hold its two names
// (false: the rename failed, forget it); a folder whose entries are now on the disk.
void NoteWritten(int fd);
void NoteFlushed(int fd);
void NoteRenaming(const std::string& source, const std::string& target,
                  const std::string& source_folder, const std::string& target_folder);
void NoteRenamed(bool renamed);
void NoteFolderSynced(const std::string& folder);
#else
inline bool ExecutablePathOverride(std::u16string*) { return false; }
inline bool TakeFailingThreadStart() { return false; }
inline bool TakeFailingRandomDraw() { return false; }
inline void CountWriteThroughMove() {}
inline void NoteWritten(int) {}
inline void NoteFlushed(int) {}
inline void NoteRenaming(const std::string&, const std::string&, const std::string&,
                         const std::string&) {}
inline void NoteRenamed(bool) {}
inline void NoteFolderSynced(const std::string&) {}
#endif

}  // namespace seams

// The layer's ANSI code page: 65001, 1252 or 936; false, and the old one kept, for any other
// page or one whose converter this system lacks. Only a test changes it (text_conversion.cpp).
bool SetAnsiCodePage(UINT code_page);

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_TEST_SEAMS_H_
