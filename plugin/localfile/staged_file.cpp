#include "plugin/localfile/atomic_file_replace.h"

#include <atomic>
#include <cstdint>
#include <limits>
#include <random>

#include "platform/win_api.h"
#include "plugin/shell/plugin_log.h"

namespace {

// A temporary name is taken with CREATE_NEW, so a name that another writer holds is refused
// rather than shared; a few fresh names are tried before giving up.
constexpr int kCreateAttempts = 4;

uint32_t ProcessSalt() {
  try {
    return std::random_device{}();
  } catch (...) {
    // No entropy source: the address of a static still differs between most processes.
    static const char marker = 0;
    return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(&marker));
  }
}

// path + ".<salt><counter>.tmp": the salt is drawn once per process, the counter differs for
// every call of every thread, so concurrent writers never pick the same name.
WideString TemporaryPathFor(const WideString& path) {
  static const uint32_t salt = ProcessSalt();
  static std::atomic<uint32_t> counter{0};
  return path + FormatWide(WIDE(".%08x%08x.tmp"), salt, counter.fetch_add(1));
}

HANDLE CreateTemporaryFile(const WideString& path, WideString* temporary_path) {
  for (int attempt = 0; attempt < kCreateAttempts; ++attempt) {
    *temporary_path = TemporaryPathFor(path);
    HANDLE file = CreateFileW(temporary_path->c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) return file;
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) break;
  }
  return INVALID_HANDLE_VALUE;
}

bool WriteWhole(HANDLE file, const std::string& bytes) {
  if (bytes.size() > std::numeric_limits<DWORD>::max()) return false;
  DWORD written = 0;
  return WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
         written == bytes.size();
}

void LogFailure(const WCHAR* step, DWORD error, const WideString& path) {
  PluginLogFormat(kLogFailure,
                  WIDE("Local policy XML file save failure! %s failed, error %u, path=%s"), step,
                  static_cast<unsigned>(error), path.c_str());
}

}  // namespace

bool ReplaceFileAtomically(const WideString& path, const std::string& head,
                           const std::string& body) {
  WideString temporary_path;
  HANDLE file = CreateTemporaryFile(path, &temporary_path);
  if (file == INVALID_HANDLE_VALUE) {
    LogFailure(WIDE("creating the temporary file"), GetLastError(), path);
    return false;
  }

  const WCHAR* failed_step = nullptr;
  DWORD error = ERROR_SUCCESS;
  if (!WriteWhole(file, head)) {
    failed_step = WIDE("writing the byte-order mark");
  } else if (SetFilePointer(file, 0, nullptr, FILE_END) == INVALID_SET_FILE_POINTER) {
    failed_step = WIDE("moving to the end of the file");
  } else if (!WriteWhole(file, body)) {
    failed_step = WIDE("writing the text");
  } else if (!FlushFileBuffers(file)) {
    // On the disk before the move: a crash then finds the old file or the whole new one.
    failed_step = WIDE("flushing the temporary file");
  }
  if (failed_step != nullptr) error = GetLastError();
  if (!CloseHandle(file) && failed_step == nullptr) {
    failed_step = WIDE("closing the temporary file");
    error = GetLastError();
  }
  if (failed_step == nullptr &&
      !MoveFileExW(temporary_path.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    failed_step = WIDE("replacing the file");
    error = GetLastError();
  }
  if (failed_step == nullptr) return true;

  DeleteFileW(temporary_path.c_str());
  LogFailure(failed_step, error, path);
  return false;
}
