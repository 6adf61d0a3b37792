// Folder searches: the names that a pattern's wildcards match, with their attributes, and
// the ends that Windows reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "platform/win_api.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {
namespace {

using edr_test::TempDir;
using edr_test::WriteFileBytes;

std::basic_string<WCHAR> Wide(const std::string& ascii) {
  return std::basic_string<WCHAR>(ascii.begin(), ascii.end());
}

std::string Narrow(const WCHAR* wide) {
  std::string ascii;
  for (; *wide != 0; ++wide) ascii.push_back(static_cast<char>(*wide));
  return ascii;
}

// The names that `pattern` finds in `folder`, sorted, "." and ".." left out, each folder with
// a '/' after it; the error that ends the search in `end`.
std::vector<std::string> Found(const TempDir& folder, const std::string& pattern, DWORD* end) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW entry;
  HANDLE search = FindFirstFileW(Wide(folder.Join(pattern)).c_str(), &entry);
  if (search == INVALID_HANDLE_VALUE) {
    *end = GetLastError();
    return names;
  }
  do {
    const std::string name = Narrow(entry.cFileName);
    if (name == "." || name == "..") continue;
    names.push_back(name + ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 ? "/" : ""));
  } while (FindNextFileW(search, &entry));
  *end = GetLastError();
  EXPECT_TRUE(FindClose(search));
  std::sort(names.begin(), names.end());
  return names;
}

struct SearchCase {
  const char* name;
  const char* pattern;
  std::vector<std::string> found;
  DWORD end;  // the error that ends the search
};
void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class FolderSearchTest : public ::testing::TestWithParam<SearchCase> {};

TEST_P(FolderSearchTest, FindsWhatThePatternMatches) {
  TempDir folder;
  for (const char* name : {"a.xml", "a.xml.tmp", "a.xml.0123.tmp", "ab.xml", "b.txt"}) {
    WriteFileBytes(folder.Join(name), "x");
  }
  std::filesystem::create_directory(folder.Join("a.xml.dir.tmp"));
  DWORD end = 0;
  EXPECT_EQ(Found(folder, GetParam().pattern, &end), GetParam().found);
  EXPECT_EQ(end, GetParam().end);
}

const SearchCase kSearchCases[] = {
    {"Everything",
     "*",
     {"a.xml", "a.xml.0123.tmp", "a.xml.dir.tmp/", "a.xml.tmp", "ab.xml", "b.txt"},
     ERROR_NO_MORE_FILES},
    {"StarInTheMiddle", "a.xml.*.tmp", {"a.xml.0123.tmp", "a.xml.dir.tmp/"}, ERROR_NO_MORE_FILES},
    // (Not "a.xml.*", which Windows takes to match "a.xml" as well.)
    {"StarAtTheEnd", "a.xml.t*", {"a.xml.tmp"}, ERROR_NO_MORE_FILES},
    {"QuestionMark", "a?.xml", {"ab.xml"}, ERROR_NO_MORE_FILES},
    {"ExactName", "b.txt", {"b.txt"}, ERROR_NO_MORE_FILES},
    {"NothingMatches", "c.*", {}, ERROR_FILE_NOT_FOUND},
    {"NoSuchFolder", "missing/*", {}, ERROR_PATH_NOT_FOUND},
};

INSTANTIATE_TEST_SUITE_P(Patterns, FolderSearchTest, ::testing::ValuesIn(kSearchCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace edr_platform_test
