/*
 * Drives the Windows file calls of the platform layer and checks their results, last-error codes
 * and effects on real files. Each test works in a temporary folder of its own, prepares files with
 * WriteFileBytes, makes the calls through handles, and then looks at the outcome past the layer
 * with ReadFileBytes, std::filesystem or stat. Tables of cases cover the creation dispositions,
 * the failing paths and the share modes; single tests cover positions, access rights, file modes,
 * moves and deletes. The last error is one shared value that later calls may overwrite, so it is
 * read right after the call it belongs to.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <ostream>
#include <string>

#include "platform/platform_testing.h"
#include "platform/win_api.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {
namespace {

using edr_test::ReadFileBytes;
using edr_test::TempDir;
using edr_test::WriteFileBytes;

// Shares reading only, so a test that needs a writer beside another open handle calls CreateFileW
// itself with a wider share mode.
HANDLE Open(const std::u16string& path, DWORD access, DWORD disposition) {
  return CreateFileW(path.c_str(), access, FILE_SHARE_READ, nullptr, disposition,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

// A short write counts as a failure too: the call must succeed and also report the full length.
bool WriteAll(HANDLE file, const std::string& bytes) {
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

// One row for each creation disposition and starting state, with what the open must return and
// leave behind.
struct DispositionCase {
  const char* label;
  DWORD disposition;
  bool file_before;
  bool opens;
  // Checked on success as well, because CREATE_ALWAYS and OPEN_ALWAYS succeed with
  // ERROR_ALREADY_EXISTS when the file was there before.
  DWORD last_error;           // after the call, success or failure
  // An empty string is not the same as null: it asks for a file that exists and holds no bytes.
  const char* content_after;  // null: no file afterwards
};

class CreateFileDispositionTest : public testing::TestWithParam<DispositionCase> {};

// Runs one row: sets up the file or leaves it out, opens it with the row's disposition, closes it,
// and compares result, error and content.
TEST_P(CreateFileDispositionTest, OpensAndReportsAsWindows) {
  const DispositionCase& c = GetParam();
  const TempDir folder;
  const std::filesystem::path path = folder.Join("file.bin");
  if (c.file_before) WriteFileBytes(path, "old content");

  // A value that no row expects. A successful open must set the last error itself, to
  // ERROR_SUCCESS for a plain open; if it left the error alone, 12345 would show up in the
  // comparison.
  SetLastError(12345);
  HANDLE const file = Open(path.u16string(), GENERIC_READ | GENERIC_WRITE, c.disposition);
  // Taken before CloseHandle, which may change the last error.
  const DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) {
    ASSERT_TRUE(CloseHandle(file));
  }

  EXPECT_EQ(file != INVALID_HANDLE_VALUE, c.opens);
  EXPECT_EQ(error, c.last_error);
  if (c.content_after == nullptr) {
    EXPECT_FALSE(std::filesystem::exists(path));
  } else {
    EXPECT_EQ(ReadFileBytes(path), c.content_after);
  }
}

// The rows for an existing file show the differences: CREATE_ALWAYS and OPEN_ALWAYS both report
// ERROR_ALREADY_EXISTS, but the first empties the 11 bytes and the second keeps them, while
// TRUNCATE_EXISTING empties them with ERROR_SUCCESS. The value 0 is none of the five dispositions
// and must be refused with the file untouched. The labels become part of the test names, so they
// must be unique and hold only letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Dispositions, CreateFileDispositionTest,
    testing::Values(
        DispositionCase{"CreateNewMissing", CREATE_NEW, false, true, ERROR_SUCCESS, ""},
        DispositionCase{"CreateNewExisting", CREATE_NEW, true, false, ERROR_FILE_EXISTS,
                        "old content"},
        DispositionCase{"CreateAlwaysMissing", CREATE_ALWAYS, false, true, ERROR_SUCCESS, ""},
        DispositionCase{"CreateAlwaysExisting", CREATE_ALWAYS, true, true, ERROR_ALREADY_EXISTS,
                        ""},
        DispositionCase{"OpenExistingMissing", OPEN_EXISTING, false, false, ERROR_FILE_NOT_FOUND,
                        nullptr},
        DispositionCase{"OpenExistingExisting", OPEN_EXISTING, true, true, ERROR_SUCCESS,
                        "old content"},
        DispositionCase{"OpenAlwaysMissing", OPEN_ALWAYS, false, true, ERROR_SUCCESS, ""},
        DispositionCase{"OpenAlwaysExisting", OPEN_ALWAYS, true, true, ERROR_ALREADY_EXISTS,
                        "old content"},
        DispositionCase{"TruncateExistingMissing", TRUNCATE_EXISTING, false, false,
                        ERROR_FILE_NOT_FOUND, nullptr},
        DispositionCase{"TruncateExistingExisting", TRUNCATE_EXISTING, true, true, ERROR_SUCCESS,
                        ""},
        DispositionCase{"UnknownDisposition", 0, true, false, ERROR_INVALID_PARAMETER,
                        "old content"}),
    [](const testing::TestParamInfo<DispositionCase>& info) { return info.param.label; });

TEST(CreateFileTest, CreateAlwaysOverALongerFileLeavesOnlyTheNewBytes) {
  const TempDir folder;
  const std::filesystem::path path = folder.Join("policy.xml");
  // Far longer than the new text: without truncation the file would still be 4096 bytes long,
  // "short" followed by 4091 old ones.
  WriteFileBytes(path, std::string(4096, 'x'));

  HANDLE const file = Open(path.u16string(), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WriteAll(file, "short"));
  ASSERT_TRUE(CloseHandle(file));

  EXPECT_EQ(ReadFileBytes(path), "short");
}

// A link to nothing exists and cannot be opened: CREATE_ALWAYS creates its target, as
// Windows follows the link, instead of trying the two opens for ever.
TEST(CreateFileTest, CreateAlwaysThroughALinkToNothingCreatesItsTarget) {
  const TempDir folder;
  // Only the link is made here; "target" does not exist until the open creates it.
  ASSERT_EQ(symlink(folder.Join("target").c_str(), folder.Join("link").c_str()), 0);
  HANDLE file = CreateFileW(folder.Wide("link").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  DWORD written = 0;
  EXPECT_TRUE(WriteFile(file, "abc", 3, &written, nullptr));
  CloseHandle(file);
  // Read under the target's own name, which shows that the bytes went through the link and did not
  // replace it with a file.
  EXPECT_EQ(edr_test::ReadFileBytes(folder.Join("target")), "abc");
}

// Writes three bytes, goes back to the start and then to the end, so that the second write has to
// follow the first.
TEST(CreateFileTest, WriteAfterMovingToTheEndAppends) {
  const TempDir folder;
  const std::filesystem::path path = folder.Join("policy.xml");
  HANDLE const file = Open(path.u16string(), GENERIC_WRITE, CREATE_ALWAYS);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(WriteAll(file, "\xEF\xBB\xBF"));
  // Going back to 0 first makes the next move do real work: a write from here would overwrite the
  // three bytes, and a FILE_END that did nothing would return 0 instead of 3.
  ASSERT_EQ(SetFilePointer(file, 0, nullptr, FILE_BEGIN), 0u);

  EXPECT_EQ(SetFilePointer(file, 0, nullptr, FILE_END), 3u);
  ASSERT_TRUE(WriteAll(file, "<WhiteList/>"));
  ASSERT_TRUE(CloseHandle(file));

  EXPECT_EQ(ReadFileBytes(path), "\xEF\xBB\xBF<WhiteList/>");
}

// Follows one position through a file of 10 bytes: 4 from the start, 4 + 2 = 6 from there, and 10
// - 3 = 7 from the end.
TEST(CreateFileTest, SetFilePointerMovesFromEachOriginAndRefusesNegativePositions) {
  const TempDir folder;
  const std::filesystem::path path = folder.Join("data.bin");
  WriteFileBytes(path, "0123456789");
  HANDLE const file = Open(path.u16string(), GENERIC_READ, OPEN_EXISTING);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);

  EXPECT_EQ(SetFilePointer(file, 4, nullptr, FILE_BEGIN), 4u);
  EXPECT_EQ(SetFilePointer(file, 2, nullptr, FILE_CURRENT), 6u);
  EXPECT_EQ(SetFilePointer(file, -3, nullptr, FILE_END), 7u);
  char rest[8] = {};
  DWORD read = 0;
  // The buffer holds 8 bytes but only 3 are left after position 7, so the read succeeds with a
  // count of 3 and leaves the position at 10.
  ASSERT_TRUE(ReadFile(file, rest, sizeof(rest), &read, nullptr));
  EXPECT_EQ(std::string(rest, read), "789");

  // 10 - 20 would be -10, before the start of the file. The error code matters here, since
  // INVALID_SET_FILE_POINTER on its own can also be the low half of a valid position.
  EXPECT_EQ(SetFilePointer(file, -20, nullptr, FILE_CURRENT), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_NEGATIVE_SEEK);
  // The distance of 0 is harmless, so only the origin, which is none of the three known ones, can
  // be the reason for the refusal.
  EXPECT_EQ(SetFilePointer(file, 0, nullptr, 7), INVALID_SET_FILE_POINTER);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  ASSERT_TRUE(CloseHandle(file));
}

TEST(CreateFileTest, HandlesOnlyDoWhatTheirAccessAllows) {
  const TempDir folder;
  const std::filesystem::path path = folder.Join("data.bin");
  WriteFileBytes(path, "content");
  // Both handles are open at once, so each must share what the other one does; with a narrower
  // mode the second open would fail before any access right is tested.
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  HANDLE const reader = CreateFileW(path.u16string().c_str(), GENERIC_READ, share, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  HANDLE const writer = CreateFileW(path.u16string().c_str(), GENERIC_WRITE, share, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  ASSERT_NE(writer, INVALID_HANDLE_VALUE);
  char buffer[4];
  // Starts at a value other than 0, so that the check below proves the refused write set the count
  // to 0 itself.
  DWORD count = 99;

  EXPECT_FALSE(WriteFile(reader, "x", 1, &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);
  EXPECT_EQ(count, 0u);
  EXPECT_FALSE(ReadFile(writer, buffer, sizeof(buffer), &count, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_ACCESS_DENIED);

  EXPECT_TRUE(CloseHandle(reader));
  EXPECT_TRUE(CloseHandle(writer));
  EXPECT_EQ(ReadFileBytes(path), "content");
}

TEST(CreateFileTest, NewFilesAreReadableByAllAndWritableByTheOwner) {
  const TempDir folder;
  const std::filesystem::path path = folder.Join("new.bin");
  // POSIX gives the mask only in exchange for a new one, so it is set to 0 and put back at once.
  // The mask belongs to the whole process: a file created between the two calls would get the
  // wrong mode.
  const mode_t mask = umask(0);
  umask(mask);

  HANDLE const file = Open(path.u16string(), GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(file));

  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  // The layer asks for 0644 and the process mask takes bits away: a mask of 022 leaves 0644, a
  // mask of 077 leaves 0600.
  EXPECT_EQ(status.st_mode & 0777, 0644u & ~mask);
}

// The layer's own flag, for a file that nobody else may hold open.
TEST(CreateFileTest, TheOwnerOnlyFlagMakesANewFileOpenToItsOwnerAlone) {
  const TempDir folder;
  WriteFileBytes(folder.Join("existing.bin"), "x");
  // Sets the mode outright, so that the check at the end does not depend on the process mask.
  chmod(folder.Join("existing.bin").c_str(), 0644);

  // OPEN_ALWAYS serves both names: it creates the first file and opens the second, and the flag
  // may affect the mode only where a file is created.
  for (const char* name : {"new.bin", "existing.bin"}) {
    HANDLE const file = CreateFileW(folder.Wide(name).c_str(), GENERIC_WRITE, 0, nullptr,
                                    OPEN_ALWAYS, EDR_FILE_FLAG_OWNER_ONLY, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    ASSERT_TRUE(CloseHandle(file));
  }

  struct stat status;
  ASSERT_EQ(stat(folder.Join("new.bin").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(folder.Join("existing.bin").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0644u);  // an existing file keeps its mode
}

TEST(CreateFileTest, NonAsciiNamesReachTheFileSystemAsUtf8) {
  const TempDir folder;
  // The last character before the extension lies beyond the 16-bit range: it takes two UTF-16
  // units here and must become a single four-byte UTF-8 sequence, not two sequences of three
  // bytes.
  const std::u16string name = u"TrustFile_\u7b56\u7565\U0001F600.xml";
  const std::filesystem::path path =
      std::filesystem::path(folder.path()) / std::filesystem::path(name);

  HANDLE const file = Open(path.u16string(), GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(file));

  // The expected name is spelled out byte by byte, so the check does not rest on the library's own
  // conversion from UTF-16.
  EXPECT_TRUE(std::filesystem::exists(
      folder.Join("TrustFile_\xE7\xAD\x96\xE7\x95\xA5\xF0\x9F\x98\x80.xml")));
}

struct FailureCase {
  const char* label;
  // A function and not a string, because the folder gets its name only when the test runs. It may
  // also prepare that folder, as the case with the looping link does.
  std::u16string (*path)(const TempDir& folder);
  DWORD error;
};

class CreateFileFailureTest : public testing::TestWithParam<FailureCase> {};

// Each case gets the same folder with one file and one subfolder, and its path must make the open
// fail.
TEST_P(CreateFileFailureTest, GivesTheWindowsErrorAndNoFile) {
  const TempDir folder;
  WriteFileBytes(folder.Join("plain_file"), "x");
  std::filesystem::create_directory(folder.Join("folder"));

  const std::u16string path = GetParam().path(folder);
  // CREATE_ALWAYS would create or empty whatever it could open, so the result cannot be blamed on
  // a merely missing file.
  HANDLE const file = Open(path, GENERIC_WRITE, CREATE_ALWAYS);

  EXPECT_EQ(file, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), GetParam().error);
  // A path that runs through this file as if it were a folder must not damage it.
  EXPECT_EQ(ReadFileBytes(folder.Join("plain_file")), "x");
}

// A missing folder on the way gives ERROR_PATH_NOT_FOUND, unlike a missing last name, which gives
// ERROR_FILE_NOT_FOUND in the disposition cases. A surrogate without its partner has no valid
// UTF-8 form, so that name is refused as invalid.
INSTANTIATE_TEST_SUITE_P(
    Failures, CreateFileFailureTest,
    testing::Values(FailureCase{"ParentIsAFile",
                                [](const TempDir& f) { return f.Wide("plain_file/policy.xml"); },
                                ERROR_PATH_NOT_FOUND},
                    FailureCase{"ParentMissing",
                                [](const TempDir& f) { return f.Wide("missing/policy.xml"); },
                                ERROR_PATH_NOT_FOUND},
                    FailureCase{"PathIsAFolder", [](const TempDir& f) { return f.Wide("folder"); },
                                ERROR_ACCESS_DENIED},
                    FailureCase{"LoopOfLinks",
                                [](const TempDir& f) {
                                  // The link names itself, so following it never reaches a file.
                                  std::filesystem::create_symlink(f.Join("loop"), f.Join("loop"));
                                  return f.Wide("loop");
                                },
                                ERROR_CANT_RESOLVE_FILENAME},
                    FailureCase{"EmptyPath", [](const TempDir&) { return std::u16string(); },
                                ERROR_PATH_NOT_FOUND},
                    FailureCase{"LoneSurrogate",
                                [](const TempDir& f) { return f.Wide("a") + u'\xD800' + u".xml"; },
                                ERROR_INVALID_NAME}),
    [](const testing::TestParamInfo<FailureCase>& info) { return info.param.label; });

TEST(MoveFileTest, ReplaceExistingPutsTheSourceInPlaceOfTheTarget) {
  const TempDir folder;
  WriteFileBytes(folder.Join("new.tmp"), "new policy");
  // Longer than the new text, 18 bytes against 10, so that a copy over the old file without
  // truncation would leave a visible tail.
  WriteFileBytes(folder.Join("policy.xml"), "old policy, longer");

  ASSERT_TRUE(MoveFileExW(folder.Wide("new.tmp").c_str(), folder.Wide("policy.xml").c_str(),
                          MOVEFILE_REPLACE_EXISTING));

  EXPECT_EQ(ReadFileBytes(folder.Join("policy.xml")), "new policy");
  EXPECT_FALSE(std::filesystem::exists(folder.Join("new.tmp")));
}

// A refused move must leave both sides as they were: the target keeps its content and the source
// is still there under its old name.
TEST(MoveFileTest, WithoutReplaceAnExistingTargetStays) {
  const TempDir folder;
  WriteFileBytes(folder.Join("new.tmp"), "new policy");
  WriteFileBytes(folder.Join("policy.xml"), "old policy");

  EXPECT_FALSE(MoveFileExW(folder.Wide("new.tmp").c_str(), folder.Wide("policy.xml").c_str(), 0));
  EXPECT_EQ(GetLastError(), ERROR_ALREADY_EXISTS);

  EXPECT_EQ(ReadFileBytes(folder.Join("policy.xml")), "old policy");
  EXPECT_EQ(ReadFileBytes(folder.Join("new.tmp")), "new policy");
}

// The counterpart of the refusal above: without the replace flag a move still succeeds when the
// target name is free.
TEST(MoveFileTest, WithoutReplaceAFreeTargetIsTaken) {
  const TempDir folder;
  WriteFileBytes(folder.Join("new.tmp"), "new policy");

  ASSERT_TRUE(MoveFileExW(folder.Wide("new.tmp").c_str(), folder.Wide("policy.xml").c_str(), 0));

  EXPECT_EQ(ReadFileBytes(folder.Join("policy.xml")), "new policy");
}

// A write-through move returns once the folders that hold both names are on the disk; the
// layer counts each that it synced so, and no other.
TEST(MoveFileTest, WriteThroughSyncsTheFoldersBeforeItReturns) {
  const TempDir folder;
  // The source of the second move lies in another folder than its target, so two folders change
  // when the name moves.
  std::filesystem::create_directory(folder.Join("staging"));
  WriteFileBytes(folder.Join("a.tmp"), "a");
  WriteFileBytes(folder.Join("staging/b.tmp"), "b");
  // The counter may already have moved in earlier tests of this process, so only differences from
  // this value are compared.
  const LONG before = GetWriteThroughMovesForTesting();

  ASSERT_TRUE(MoveFileExW(folder.Wide("a.tmp").c_str(), folder.Wide("policy.xml").c_str(),
                          MOVEFILE_REPLACE_EXISTING));
  // A move without the write-through flag must leave the counter alone.
  EXPECT_EQ(GetWriteThroughMovesForTesting(), before);
  ASSERT_TRUE(MoveFileExW(folder.Wide("staging/b.tmp").c_str(), folder.Wide("policy.xml").c_str(),
                          MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  // The counter goes up by one for the move as a whole, though two folders are involved.
  EXPECT_EQ(GetWriteThroughMovesForTesting(), before + 1);
  EXPECT_EQ(ReadFileBytes(folder.Join("policy.xml")), "b");

  // A failed move syncs nothing, and flags the layer does not know are still refused.
  EXPECT_FALSE(MoveFileExW(folder.Wide("missing").c_str(), folder.Wide("policy.xml").c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  // The source exists and the target name is free, so the extra flag bit is the only reason to
  // refuse this move.
  EXPECT_FALSE(MoveFileExW(folder.Wide("policy.xml").c_str(), folder.Wide("other.xml").c_str(),
                           MOVEFILE_WRITE_THROUGH | 0x2));
  EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(GetWriteThroughMovesForTesting(), before + 1);
}

// The replace flag concerns the target only; it does not excuse a source that is not there.
TEST(MoveFileTest, AMissingSourceIsReported) {
  const TempDir folder;

  EXPECT_FALSE(MoveFileExW(folder.Wide("missing").c_str(), folder.Wide("target").c_str(),
                           MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
}

TEST(DeleteFileTest, RemovesAFileAndReportsAMissingOne) {
  const TempDir folder;
  WriteFileBytes(folder.Join("policy.xml"), "x");

  EXPECT_TRUE(DeleteFileW(folder.Wide("policy.xml").c_str()));
  EXPECT_FALSE(std::filesystem::exists(folder.Join("policy.xml")));

  EXPECT_FALSE(DeleteFileW(folder.Wide("policy.xml").c_str()));
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  // An empty name is a bad path rather than a missing file, so its code differs from the one above
  // and matches the empty path of the open cases.
  EXPECT_FALSE(DeleteFileW(WIDE("")));
  EXPECT_EQ(GetLastError(), ERROR_PATH_NOT_FOUND);
}

// While a handle is open, its share mode says what other handles to the file may do, as on
// Windows: open it to read or to write, delete it, move it away or replace it.
struct ShareCase {
  const char* name;
  // The access and share mode of the first handle, which stays open during the attempt.
  DWORD held_access;
  DWORD held_share;
  // What is tried while the first handle is open: "read", "write", "truncate", "delete",
  // "move away" or "replace".
  const char* attempt;
  // Also decides whether the attempt must succeed; the code itself is compared only after a
  // refusal.
  DWORD error;  // ERROR_SUCCESS: allowed
};

// GoogleTest finds this overload by the argument's type and prints the case name instead of the
// raw bytes of the struct.
void PrintTo(const ShareCase& c, std::ostream* out) { *out << c.name; }

class ShareModeTest : public testing::TestWithParam<ShareCase> {};

// Holds data.bin open as the case says, makes one attempt on it by a second handle or by name, and
// checks whether it went through. A second file serves as the target or the source of the moves.
TEST_P(ShareModeTest, TheOpenHandlesShareModeDecides) {
  const ShareCase& c = GetParam();
  const TempDir folder;
  const std::u16string path = std::filesystem::path(folder.Join("data.bin")).u16string();
  const std::u16string other = std::filesystem::path(folder.Join("other.bin")).u16string();
  WriteFileBytes(folder.Join("data.bin"), "content");
  WriteFileBytes(folder.Join("other.bin"), "other");
  HANDLE const held = CreateFileW(path.c_str(), c.held_access, c.held_share, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(held, INVALID_HANDLE_VALUE);
  const std::string attempt = c.attempt;
  // The second handle shares everything, so it cannot itself conflict with the access of the
  // first; a refusal comes from the first handle's share mode alone.
  const DWORD all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  BOOL done = FALSE;
  if (attempt == "read" || attempt == "write" || attempt == "truncate") {
    HANDLE const second = CreateFileW(
        path.c_str(), attempt == "read" ? GENERIC_READ : GENERIC_WRITE, all, nullptr,
        attempt == "truncate" ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    done = second != INVALID_HANDLE_VALUE;
    // Closed at once, so that the held handle is the only one left. After a refusal there is
    // nothing to close, and the last error is still that of the open.
    if (done) CloseHandle(second);
  } else if (attempt == "delete") {
    done = DeleteFileW(path.c_str());
  } else if (attempt == "move away") {
    // The target exists already, so the replace flag is needed to keep that from being the reason
    // for a refusal.
    done = MoveFileExW(path.c_str(), other.c_str(), MOVEFILE_REPLACE_EXISTING);
  } else {
    // Here the held file is the target. An attempt text that matches none of the others ends up in
    // this branch too, so a misspelt case would run as a replacement.
    done = MoveFileExW(other.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
  }
  const DWORD error = GetLastError();
  EXPECT_EQ(done != FALSE, c.error == ERROR_SUCCESS);
  if (!done) {
    EXPECT_EQ(error, c.error);
    // Refused before anything happened to the file.
    EXPECT_EQ(ReadFileBytes(folder.Join("data.bin")), "content");
  }
  CloseHandle(held);
  // Once the handle is closed, nothing stands in the way.
  if (!done && attempt == "delete") {
    EXPECT_TRUE(DeleteFileW(path.c_str()));
  }
}

// These three are share modes, not access rights: they fill the held_share column, next to an
// access such as GENERIC_READ.
constexpr DWORD kRead = FILE_SHARE_READ;
constexpr DWORD kReadWrite = FILE_SHARE_READ | FILE_SHARE_WRITE;
constexpr DWORD kReadDelete = FILE_SHARE_READ | FILE_SHARE_DELETE;

// The same missing FILE_SHARE_DELETE gives two codes: moving the held file away fails with
// ERROR_SHARING_VIOLATION, replacing it with ERROR_ACCESS_DENIED.
INSTANTIATE_TEST_SUITE_P(
    Cases, ShareModeTest,
    testing::Values(ShareCase{"ReaderLetsReadersIn", GENERIC_READ, kRead, "read", ERROR_SUCCESS},
                    ShareCase{"ReaderKeepsWritersOut", GENERIC_READ, kRead, "write",
                              ERROR_SHARING_VIOLATION},
                    ShareCase{"ReaderKeepsTruncationOut", GENERIC_READ, kRead, "truncate",
                              ERROR_SHARING_VIOLATION},
                    ShareCase{"WriterSharingWritesLetsWritersIn", GENERIC_WRITE, kReadWrite,
                              "write", ERROR_SUCCESS},
                    ShareCase{"WriterSharingNothingKeepsReadersOut", GENERIC_WRITE, 0, "read",
                              ERROR_SHARING_VIOLATION},
                    ShareCase{"HeldWithoutShareDeleteIsNotDeleted", GENERIC_READ, kReadWrite,
                              "delete", ERROR_SHARING_VIOLATION},
                    ShareCase{"HeldWithShareDeleteIsDeleted", GENERIC_READ, kReadDelete, "delete",
                              ERROR_SUCCESS},
                    ShareCase{"HeldWithoutShareDeleteDoesNotMoveAway", GENERIC_READ, kRead,
                              "move away", ERROR_SHARING_VIOLATION},
                    ShareCase{"HeldWithoutShareDeleteIsNotReplaced", GENERIC_READ, kRead, "replace",
                              ERROR_ACCESS_DENIED},
                    ShareCase{"HeldWithShareDeleteIsReplaced", GENERIC_READ, kReadDelete, "replace",
                              ERROR_SUCCESS}),
    [](const testing::TestParamInfo<ShareCase>& info) { return info.param.name; });

// Tries a closed handle, the two usual invalid values and the address of a plain variable, which
// is valid memory but was never handed out as a handle.
TEST(FileHandleTest, ClosedOrMadeUpHandlesAreRefused) {
  const TempDir folder;
  HANDLE const file = Open(folder.Wide("f"), GENERIC_WRITE, CREATE_NEW);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  ASSERT_TRUE(CloseHandle(file));
  int not_a_handle = 0;
  DWORD written = 0;

  for (HANDLE const handle : {file, INVALID_HANDLE_VALUE, static_cast<HANDLE>(nullptr),
                              static_cast<HANDLE>(&not_a_handle)}) {
    // Clears the code left by the previous round, so that ERROR_INVALID_HANDLE after the write
    // must come from that write.
    SetLastError(0);
    EXPECT_FALSE(WriteFile(handle, "x", 1, &written, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_FALSE(CloseHandle(handle));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  }
}

}  // namespace
}  // namespace edr_platform_test
