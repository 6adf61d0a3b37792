// What the store tests share: the store's log messages, an agent folder of their own with a
// copy of a store library, and the file descriptors the process holds on its database.
#ifndef EDR_TESTS_STORE_STORE_TEST_SUPPORT_H_
#define EDR_TESTS_STORE_STORE_TEST_SUPPORT_H_

#include <mutex>
#include <string>
#include <vector>

#include "platform/win_api.h"
#include "tests/support/temp_dir.h"

namespace store_test {

// What the plug-in logs when it finds no store library, and after a batch.
inline constexpr WCHAR kLibraryMissing[] = WIDE("找不到“edrtelmStore.dll”文件！");
inline constexpr WCHAR kBatchSucceeded[] = WIDE("批量执行SQL语句成功！");
inline constexpr WCHAR kBatchFailed[] = WIDE("批量执行SQL语句失败，估计有不合法的语句！");

enum class StoreLibrary {
  kFull,          // the store library as built
  kWithoutBatch,  // the same library without DB_SQLExecute_Batch
  kNone,          // no library in the folder
};

// A temporary agent folder: the "executable" agent.exe lies in it (as GetModuleFileNameW
// reports), beside a copy of the chosen store library, in a temporary directory of its own
// or a folder below it. Removed at destruction.
class AgentFolder {
 public:
  explicit AgentFolder(StoreLibrary library = StoreLibrary::kFull,
                       const std::string& subfolder = "");
  ~AgentFolder();
  AgentFolder(const AgentFolder&) = delete;
  AgentFolder& operator=(const AgentFolder&) = delete;

  const std::string& path() const { return folder_; }  // the executable's folder
  std::string DatabasePath() const { return edr_test::JoinPath(folder_, "WhiteList.dat"); }
  std::string LibraryPath() const { return edr_test::JoinPath(folder_, "edrtelmStore.dll"); }

 private:
  edr_test::TempDir root_;
  std::string folder_;  // root_ or a folder below it
};

// The store library's lines of the debugger output ("edrtelmStore:" ...), as UTF-8, while it
// lives. Only one may live at a time.
class StoreDebugOutput {
 public:
  StoreDebugOutput();
  ~StoreDebugOutput();
  StoreDebugOutput(const StoreDebugOutput&) = delete;
  StoreDebugOutput& operator=(const StoreDebugOutput&) = delete;

  std::vector<std::string> Lines() const;
  // True when one line holds every one of `parts`.
  bool HasLineWith(const std::vector<std::string>& parts) const;

 private:
  static void Listen(void* context, const WCHAR* text);
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// How many of this process's handles hold `path` or its SQLite companions open
// (tests/support/test_platform.h).
using edr_test::OpenDescriptorsOf;

}  // namespace store_test

#endif  // EDR_TESTS_STORE_STORE_TEST_SUPPORT_H_
