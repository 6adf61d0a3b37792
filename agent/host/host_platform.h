// The host's narrow (UTF-8) path rules: the one place of edrhost that knows the platform.
#ifndef EDR_AGENT_HOST_HOST_PATHS_H_
#define EDR_AGENT_HOST_HOST_PATHS_H_

#include <cstdlib>
#include <string>

// The plug-in library that edrhost loads when no --plugin is given, relative to its folder.
#ifdef _WIN32
#define EDR_HOST_DEFAULT_PLUGIN "plugins\\EDRWhitelist.dll"
#else
#define EDR_HOST_DEFAULT_PLUGIN "plugins/libEDRWhitelist.so"
#endif

namespace host_paths {

#ifdef _WIN32
constexpr char kSeparator = '\\';
// Windows takes '/' as well.
inline size_t LastSeparator(const std::string& path) { return path.find_last_of("\\/"); }
inline std::string Absolute(const std::string& path) {
  char* absolute = _fullpath(nullptr, path.c_str(), 0);
  const std::string result = absolute != nullptr ? absolute : path;
  std::free(absolute);
  return result;
}
#else
constexpr char kSeparator = '/';
inline size_t LastSeparator(const std::string& path) { return path.rfind('/'); }
inline std::string Absolute(const std::string& path) {
  char* absolute = realpath(path.c_str(), nullptr);
  const std::string result = absolute != nullptr ? absolute : path;
  std::free(absolute);
  return result;
}
#endif

// `name` inside `folder`.
inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + kSeparator + name;
}

}  // namespace host_paths

#endif  // EDR_AGENT_HOST_HOST_PATHS_H_
