#include "tests/store/store_test_support.h"

#include <filesystem>

#include "platform/platform_testing.h"
#include "text/text_convert.h"

namespace store_test {

// root_ is declared before folder_, so its directory already exists when folder_ is worked out
// from it.
AgentFolder::AgentFolder(StoreLibrary library, const std::string& subfolder)
    : folder_(subfolder.empty() ? root_.path() : root_.Join(subfolder)) {
  std::filesystem::create_directories(folder_);
  if (library != StoreLibrary::kNone) {
    edr_test::CopyFile(
        library == StoreLibrary::kFull ? EDR_STORE_LIBRARY_PATH : EDR_STORE_NOBATCH_LIBRARY_PATH,
        LibraryPath());
  }
  SetExecutablePathForTesting(
      BytesToWide(edr_test::JoinPath(folder_, "agent.exe"), CP_UTF8).c_str());
}

AgentFolder::~AgentFolder() { SetExecutablePathForTesting(nullptr); }

StoreDebugOutput::StoreDebugOutput() { SetDebugOutputListener(&Listen, this); }

StoreDebugOutput::~StoreDebugOutput() { SetDebugOutputListener(nullptr, nullptr); }

void StoreDebugOutput::Listen(void* context, const WCHAR* text) {
  const std::string line = WideToUtf8(text);
  // rfind from position 0 can match only at the start, so a line that merely mentions the prefix
  // is dropped.
  if (line.rfind("edrtelmStore:", 0) != 0) return;
  auto* const self = static_cast<StoreDebugOutput*>(context);
  const std::lock_guard<std::mutex> lock(self->mutex_);
  self->lines_.push_back(line);
}

std::vector<std::string> StoreDebugOutput::Lines() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

bool StoreDebugOutput::HasLineWith(const std::vector<std::string>& parts) const {
  for (const std::string& line : Lines()) {
    bool all = true;
    // With no parts, the first recorded line matches; with no lines the answer is false.
    for (const std::string& part : parts) all = all && line.find(part) != std::string::npos;
    if (all) return true;
  }
  return false;
}

}  // namespace store_test
