// What is not a disk file, met through CreateFileW: a fifo and a device are opened without
// waiting and told apart by GetFileType; a link at the end is not followed when asked so.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "platform/win_api.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_platform.h"

namespace edr_platform_test {
namespace {

using edr_test::FifoWatchdog;
using edr_test::ReadFileBytes;
using edr_test::TempDir;
using edr_test::WriteFileBytes;

TEST(SpecialFileTest, AFifoIsOpenedWithoutWaitingAndReadWithoutWaiting) {
  const TempDir folder;
  const std::string fifo = folder.Join("TrustFile_p.xml");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  FifoWatchdog watchdog(fifo);

  HANDLE const reader = CreateFileW(folder.Wide("TrustFile_p.xml").c_str(), GENERIC_READ,
                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(reader, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetFileType(reader), FILE_TYPE_PIPE);
  // A writer that comes and writes nothing: the read finds nothing there yet.
  const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
  ASSERT_GE(writer, 0);
  char byte = 0;
  DWORD read = 0;
  EXPECT_FALSE(ReadFile(reader, &byte, 1, &read, nullptr));
  EXPECT_EQ(GetLastError(), ERROR_NO_DATA);
  EXPECT_EQ(read, 0u);
  close(writer);
  EXPECT_TRUE(CloseHandle(reader));

  // No one reads it: it cannot be opened to write, rather than waiting for a reader.
  HANDLE const lone_writer = CreateFileW(folder.Wide("TrustFile_p.xml").c_str(), GENERIC_WRITE, 0,
                                         nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(lone_writer, INVALID_HANDLE_VALUE);
  EXPECT_EQ(GetLastError(), ERROR_PIPE_NOT_CONNECTED);
  EXPECT_FALSE(watchdog.Stop()) << "an open waited for the fifo's other end";
}

TEST(SpecialFileTest, GetFileTypeTellsADiskFileFromADevice) {
  const TempDir folder;
  WriteFileBytes(folder.Join("plain.xml"), "<a/>");
  const struct {
    std::basic_string<WCHAR> path;
    DWORD type;
  } cases[] = {{folder.Wide("plain.xml"), FILE_TYPE_DISK}, {WIDE("/dev/null"), FILE_TYPE_CHAR}};
  for (const auto& c : cases) {
    HANDLE const file = CreateFileW(c.path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    EXPECT_EQ(GetFileType(file), c.type);
    CloseHandle(file);
  }
  HANDLE const event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  EXPECT_EQ(GetFileType(event), FILE_TYPE_UNKNOWN);
  EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
  CloseHandle(event);
}

// FILE_FLAG_OPEN_REPARSE_POINT: a link at the end is neither followed nor written through.
TEST(SpecialFileTest, ALinkIsNotFollowedWhenAskedSo) {
  const TempDir folder;
  WriteFileBytes(folder.Join("elsewhere"), "elsewhere");
  std::filesystem::create_symlink(folder.Join("elsewhere"), folder.Join("lock"));
  std::filesystem::create_symlink(folder.Join("nothing"), folder.Join("dangling"));
  for (const char* name : {"lock", "dangling"}) {
    SetLastError(0);
    HANDLE const file =
        CreateFileW(folder.Wide(name).c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE) << name;
    EXPECT_EQ(GetLastError(), ERROR_CANT_ACCESS_FILE) << name;
  }
  EXPECT_EQ(ReadFileBytes(folder.Join("elsewhere")), "elsewhere");
  EXPECT_FALSE(std::filesystem::exists(folder.Join("nothing")));

  // A plain file under the same flag opens as ever.
  HANDLE const plain =
      CreateFileW(folder.Wide("plain").c_str(), GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  EXPECT_NE(plain, INVALID_HANDLE_VALUE);
  CloseHandle(plain);
}

}  // namespace
}  // namespace edr_platform_test
