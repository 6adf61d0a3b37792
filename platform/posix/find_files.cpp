// Listing a folder: FindFirstFileW, FindNextFileW and FindClose over readdir(3).
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/handles.h"
#include "platform/posix/internal_utf.h"
#include "platform/posix/system_errors.h"

namespace edr_platform {
namespace {

struct FoundName {
  DWORD attributes;
  std::u16string name;
};

// The names that matched, taken at the first call and handed out one by one.
class FindObject : public KernelObject {
 public:
  explicit FindObject(std::vector<FoundName> names)
      : KernelObject(ObjectKind::kFind), names_(std::move(names)) {}
  DWORD Wait(DWORD) override {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  // False at the end.
  bool Next(WIN32_FIND_DATAW* found) {
    if (next_ == names_.size()) return false;
    Fill(names_[next_++], found);
    return true;
  }
  static void Fill(const FoundName& name, WIN32_FIND_DATAW* found) {
    // What this layer does not tell of a name is zero.
    *found = WIN32_FIND_DATAW{};
    found->dwFileAttributes = name.attributes;
    name.name.copy(found->cFileName, name.name.size());
    found->cFileName[name.name.size()] = 0;
  }

 private:
  std::vector<FoundName> names_;
  size_t next_ = 0;
};

char16_t FoldCase(char16_t c) { return c >= u'A' && c <= u'Z' ? c - u'A' + u'a' : c; }

// '*' any run, '?' any one character; by backtracking to the last '*' only, which keeps the
// match linear in the name for each star.
bool Matches(const std::u16string& pattern, const std::u16string& name) {
  size_t p = 0, n = 0, star = std::u16string::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = p++;
      resume = n;
    } else if (p < pattern.size() &&
               (pattern[p] == u'?' || FoldCase(pattern[p]) == FoldCase(name[n]))) {
      ++p;
      ++n;
    } else if (star != std::u16string::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

DWORD AttributesOf(const std::string& path) {
  struct stat status;
  if (lstat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
    return FILE_ATTRIBUTE_DIRECTORY;
  }
  return FILE_ATTRIBUTE_NORMAL;
}

// The matching names of the folder, or false with the last error set.
bool ListMatching(const std::string& native_pattern, std::vector<FoundName>* names) {
  const size_t separator = native_pattern.find_last_of('/');
  const std::string folder =
      separator == std::string::npos ? "." : native_pattern.substr(0, separator + 1);
  const std::u16string pattern = Utf8ToUtf16(
      separator == std::string::npos ? native_pattern : native_pattern.substr(separator + 1));
  DIR* listing = opendir(folder.c_str());
  if (listing == nullptr) {
    SetLastError(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND
                                                     : ErrorFromErrno(errno));
    return false;
  }
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    std::u16string name = Utf8ToUtf16(entry->d_name);
    if (name.size() < MAX_PATH && Matches(pattern, name)) {
      names->push_back({AttributesOf(folder + entry->d_name), std::move(name)});
    }
    errno = 0;
  }
  const int error = errno;
  closedir(listing);
  if (error != 0) {
    SetLastError(ErrorFromErrno(error));
    return false;
  }
  if (names->empty()) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  return true;
}

}  // namespace
}  // namespace edr_platform

HANDLE WINAPI FindFirstFileW(LPCWSTR pattern, LPWIN32_FIND_DATAW found) {
  return edr_platform::GuardExport<HANDLE>(INVALID_HANDLE_VALUE, [&]() -> HANDLE {
    std::string native;
    if (!edr_platform::NativePath(pattern, &native)) return INVALID_HANDLE_VALUE;
    if (found == nullptr) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return INVALID_HANDLE_VALUE;
    }
    std::vector<edr_platform::FoundName> names;
    if (!edr_platform::ListMatching(native, &names)) return INVALID_HANDLE_VALUE;
    auto object = std::make_unique<edr_platform::FindObject>(std::move(names));
    object->Next(found);
    HANDLE handle = edr_platform::OpenHandle(std::move(object));
    return handle == nullptr ? INVALID_HANDLE_VALUE : handle;
  });
}

BOOL WINAPI FindNextFileW(HANDLE find, LPWIN32_FIND_DATAW found) {
  const edr_platform::ObjectReference object(find, edr_platform::ObjectKind::kFind);
  if (!object) return FALSE;
  if (found == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  if (object.as<edr_platform::FindObject>()->Next(found)) return TRUE;
  SetLastError(ERROR_NO_MORE_FILES);
  return FALSE;
}

BOOL WINAPI FindClose(HANDLE find) {
  const edr_platform::ObjectReference object(find, edr_platform::ObjectKind::kFind);
  if (!object) return FALSE;
  return edr_platform::CloseOpenHandle(find) ? TRUE : FALSE;
}
