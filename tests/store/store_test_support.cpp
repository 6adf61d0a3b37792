#include "tests/store/store_test_support.h"

#include <filesystem>

#include "platform/platform_testing.h"
#include "plugin/common/text_convert.h"

namespace store_test {

AgentFolder::AgentFolder(StoreLibrary library, const std::string& subfolder)
    : folder_(subfolder.empty() ? root_.path() : root_.Join(subfolder)) {
  std::filesystem::create_directories(folder_);
  if (library != StoreLibrary::kNone) {
    edr_test::CopyFile(
        library == StoreLibrary::kFull ? EDR_STORE_LIBRARY_PATH : EDR_STORE_NOBATCH_LIBRARY_PATH,
        LibraryPath());
  }
  SetExecutablePathForTesting(BytesToWide(folder_ + "/agent.exe", CP_UTF8).c_str());
}

AgentFolder::~AgentFolder() { SetExecutablePathForTesting(nullptr); }

int OpenDescriptorsOf(const std::string& path) {
  const std::string wanted[] = {path, path + "-wal", path + "-shm", path + "-journal"};
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code error;
    const std::filesystem::path target = std::filesystem::read_symlink(entry.path(), error);
    if (error) continue;
    for (const std::string& name : wanted) count += (target.string() == name);
  }
  return count;
}

}  // namespace store_test
