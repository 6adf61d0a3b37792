// A fresh folder under the system's temporary directory, removed with everything in it.
#ifndef EDR_TESTS_PLATFORM_TEMP_FOLDER_H_
#define EDR_TESTS_PLATFORM_TEMP_FOLDER_H_

#include <filesystem>
#include <string>

namespace edr_platform_test {

class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path of `name` in the folder, as the platform layer takes it.
  std::u16string Wide(const std::string& name) const { return (path_ / name).u16string(); }

 private:
  std::filesystem::path path_;
};

// Writes `bytes` to `path`, replacing what was there.
void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
// The whole content of `path`; empty when it cannot be read.
std::string ReadBytes(const std::filesystem::path& path);

}  // namespace edr_platform_test

#endif  // EDR_TESTS_PLATFORM_TEMP_FOLDER_H_
