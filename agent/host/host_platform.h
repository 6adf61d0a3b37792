// The host's platform rules: its text is UTF-8 everywhere (arguments, paths, output), and
// this is the one place of edrhost that knows the platform. On Windows the C run-time's
// narrow arguments, paths and console are in the ANSI code page, so they are taken and given
// as wide text and converted.
#ifndef EDR_AGENT_HOST_HOST_PLATFORM_H_
#define EDR_AGENT_HOST_HOST_PLATFORM_H_

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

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
  std::error_code error;
  const std::filesystem::path absolute =
      std::filesystem::absolute(std::filesystem::u8path(path), error);
  return error ? path : absolute.u8string();
}
#else
constexpr char kSeparator = '/';
inline size_t LastSeparator(const std::string& path) { return path.rfind('/'); }
inline std::string Absolute(const std::string& path) {
  char* absolute = realpath(path.c_str(), nullptr);
  std::string result = absolute != nullptr ? absolute : path;
  std::free(absolute);
  return result;
}
#endif

// A UTF-8 path as the file-system library takes it (its narrow strings are ANSI on
// Windows), and back.
inline std::filesystem::path NativePath(const std::string& utf8) {
  return std::filesystem::u8path(utf8);
}
inline std::string Utf8Path(const std::filesystem::path& path) { return path.u8string(); }

// `name` inside `folder`.
inline std::string Join(const std::string& folder, const std::string& name) {
  return folder + kSeparator + name;
}

}  // namespace host_paths

namespace host_platform {

// The program's arguments as UTF-8, argv[0] first.
std::vector<std::string> Utf8Arguments(int argc, char** argv);

// Makes the standard output take UTF-8 as it is: a Windows console is switched to UTF-8 for
// the program's life; elsewhere, and into a pipe or file, the bytes go out unchanged.
void UseUtf8Output();

// The system's temporary folder (TMPDIR, else /tmp; on Windows the user's Temp). False with
// the reason when there is none.
bool TemporaryFolder(std::string* path, std::string* error);

// Makes the folder `path`, only the user's. False with the reason when it cannot be made;
// `exists` tells whether something was there already.
bool MakePrivateFolder(const std::string& path, bool* exists, std::string* error);

// Whether `path` is a folder that only the user can change: on POSIX the user's own, written
// by no one else, and not a link; on Windows a folder that is not a reparse point (the user's
// Temp folder is the user's alone).
bool IsOwnPrivateFolder(const std::string& path);

// Removes `path` with everything in it. Windows frees the files of a process's modules a
// moment after the process has ended, so there it is tried again for a while.
bool RemoveFolder(const std::string& path, std::string* error);

// Runs `program` with `arguments` (argv[0] not included) and waits for its end: its standard
// output is collected into `out`, its standard error is this program's. `exit_status` gets its
// exit code, or 128 + the signal that ended it. False with the reason when it cannot start.
// A stop (StopOnSignals) ends the program at once.
bool RunProgram(const std::string& program, const std::vector<std::string>& arguments,
                std::string* out, int* exit_status, std::string* error);

// From now on the signals that ask a program to end (SIGINT, SIGTERM, SIGHUP, and SIGPIPE once
// the reader of the output has gone; on Windows Ctrl+C, Ctrl+Break and the console's close)
// do not end this one at once: they are recorded, a program that RunProgram runs is ended,
// and the caller ends by itself once it has cleaned up (EndLikeTheSignal).
void StopOnSignals();

// The signal that asked for a stop, or 0.
int StopSignal();

// Ends the process as `signal` would have ended it, so that its parent sees the same end.
[[noreturn]] void EndLikeTheSignal(int signal);

// Why the last LoadLibraryW of this thread failed, in the loader's words (dlerror on POSIX,
// the system's message for GetLastError on Windows). Call it right after the failure.
std::string LastLoadFailure();

}  // namespace host_platform

#endif  // EDR_AGENT_HOST_HOST_PLATFORM_H_
