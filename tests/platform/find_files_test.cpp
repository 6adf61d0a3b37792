// Listing a folder by a pattern: what the plug-in relies on of FindFirstFileW, the same on the
// POSIX layer and on kernel32.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/win_api.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {
namespace {

using edr_test::TempDir;
using edr_test::WriteFileBytes;

std::string Narrow(const WCHAR* name) {
  std::string narrow;
  for (; *name != 0; ++name) narrow.push_back(static_cast<char>(*name));
  return narrow;
}

// The names that match, sorted, a folder marked by a trailing '/'; or the error of the first
// call.
struct Listing {
  std::vector<std::string> names;
  DWORD error = ERROR_SUCCESS;
};

Listing Find(const std::basic_string<WCHAR>& pattern) {
  Listing listing;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) {
    listing.error = GetLastError();
    return listing;
  }
  do {
    const bool folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    listing.names.push_back(Narrow(found.cFileName) + (folder ? "/" : ""));
  } while (FindNextFileW(find, &found));
  listing.error = GetLastError();
  EXPECT_TRUE(FindClose(find));
  std::sort(listing.names.begin(), listing.names.end());
  return listing;
}

TEST(FindFilesTest, ListsTheNamesThatMatchThePattern) {
  const TempDir folder;
  for (const char* name : {"TrustFile_a.xml.closing", "TrustFile_B.xml.closing", "TrustFile_a.xml",
                           "TrustFile_a.xml.tmp", "other.closing"}) {
    WriteFileBytes(folder.Join(name), "x");
  }
  std::filesystem::create_directory(edr_test::NativePath(folder.Join("TrustFile_d.xml.closing")));

  Listing listing = Find(folder.Wide("TrustFile_*.xml.closing"));
  EXPECT_EQ(listing.error, static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_EQ(listing.names,
            (std::vector<std::string>{"TrustFile_B.xml.closing", "TrustFile_a.xml.closing",
                                      "TrustFile_d.xml.closing/"}));
  // Letters match without regard to case, as Windows matches; '?' stands for one character.
  listing = Find(folder.Wide("trustfile_?.XML"));
  EXPECT_EQ(listing.names, std::vector<std::string>{"TrustFile_a.xml"});
}

TEST(FindFilesTest, NoMatchAndNoFolderAreTold) {
  const TempDir folder;
  WriteFileBytes(folder.Join("a.xml"), "x");
  EXPECT_EQ(Find(folder.Wide("*.closing")).error, static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(Find(folder.Wide("missing/*.closing")).error, static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

}  // namespace
}  // namespace edr_platform_test
