/*
 * Checks the path calls of the platform layer: cutting a path in place, asking whether something
 * exists, and reading attributes. The cutting tests work on text in memory, while the others build
 * real files, folders and a link in a temporary folder that lasts for one test.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/win_api.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {
namespace {

using edr_test::TempDir;
using edr_test::WriteFileBytes;

// `expected` is the text up to the first zero after the call; `removed` is the value the call
// returns.
struct RemoveFileSpecCase {
  const char16_t* path;
  const char16_t* expected;
  BOOL removed;
};

class PathRemoveFileSpecTest : public testing::TestWithParam<RemoveFileSpecCase> {};

TEST_P(PathRemoveFileSpecTest, CutsTheLastComponent) {
  // The call shortens the path inside the caller's buffer, so it gets a writable copy. The added
  // zero counts towards the string's size, so the search below finds a terminator even when
  // nothing was cut.
  std::u16string buffer = GetParam().path;
  buffer.push_back(u'\0');

  EXPECT_EQ(PathRemoveFileSpecW(buffer.data()), GetParam().removed);
  EXPECT_EQ(buffer.substr(0, buffer.find(u'\0')), GetParam().expected);
}

// The edges: "/a" keeps its root slash, "/a/b/" loses only the trailing slash, and "name" becomes
// empty yet still counts as removed.
INSTANTIATE_TEST_SUITE_P(
    Cases, PathRemoveFileSpecTest,
    testing::Values(RemoveFileSpecCase{u"/a/b.so", u"/a", TRUE},
                    RemoveFileSpecCase{u"/agent/bin/agent", u"/agent/bin", TRUE},
                    RemoveFileSpecCase{u"/a", u"/", TRUE}, RemoveFileSpecCase{u"/", u"/", FALSE},
                    RemoveFileSpecCase{u"name", u"", TRUE}, RemoveFileSpecCase{u"a/b", u"a", TRUE},
                    RemoveFileSpecCase{u"/a/b/", u"/a/b", TRUE},
                    RemoveFileSpecCase{u"", u"", FALSE}));

TEST(PathRemoveFileSpecTest, NullIsRefused) { EXPECT_FALSE(PathRemoveFileSpecW(nullptr)); }

TEST(PathFileExistsTest, FindsFilesAndFoldersOnly) {
  const TempDir folder;
  WriteFileBytes(folder.Join("edrtelmStore.dll"), "x");

  EXPECT_TRUE(PathFileExistsW(folder.Wide("edrtelmStore.dll").c_str()));
  EXPECT_TRUE(PathFileExistsW(std::filesystem::path(folder.path()).u16string().c_str()));
  EXPECT_FALSE(PathFileExistsW(folder.Wide("missing.dll").c_str()));
  EXPECT_FALSE(PathFileExistsW(WIDE("")));
  EXPECT_FALSE(PathFileExistsW(nullptr));
}

TEST(GetFileAttributesTest, TellsFoldersFromFilesAndReportsNothing) {
  const TempDir folder;
  WriteFileBytes(folder.Join("file"), "x");
  std::filesystem::create_directory(folder.Join("sub"));
  // A link to a folder is not the folder: replacing it replaces the link.
  std::filesystem::create_directory_symlink(folder.Join("sub"), folder.Join("link"));

  EXPECT_EQ(GetFileAttributesW(folder.Wide("file").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(folder.Wide("sub").c_str()), FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(GetFileAttributesW(folder.Wide("link").c_str()), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(GetFileAttributesW(folder.Wide("missing").c_str()), INVALID_FILE_ATTRIBUTES);
  // Read before the null call below, which could replace the value.
  EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(GetFileAttributesW(nullptr), INVALID_FILE_ATTRIBUTES);
}

}  // namespace
}  // namespace edr_platform_test
