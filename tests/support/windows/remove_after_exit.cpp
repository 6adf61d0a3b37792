// remove_after_exit PID CREATION_TIME FOLDER...: waits until the test process PID has ended,
// then removes each FOLDER with everything in it.
//
// The project's DLLs keep themselves loaded until their process ends, and Windows refuses to
// delete the file of a loaded module: a test that loaded a copy of one from its temporary
// folder cannot remove that folder itself. The folder goes once the process has ended. The
// creation time tells the test process from a later one that got its id.
#include <windows.h>

#include <cwchar>
#include <filesystem>
#include <system_error>

namespace {

// True once the process `id` that was created at `created` has ended (or was never there).
void WaitForEnd(DWORD id, ULONGLONG created) {
  HANDLE process = OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
  if (process == nullptr) return;
  FILETIME creation, exit, kernel, user;
  if (GetProcessTimes(process, &creation, &exit, &kernel, &user) &&
      ((static_cast<ULONGLONG>(creation.dwHighDateTime) << 32) | creation.dwLowDateTime) ==
          created) {
    WaitForSingleObject(process, INFINITE);
  }
  CloseHandle(process);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  WaitForEnd(static_cast<DWORD>(std::wcstoul(argv[1], nullptr, 10)),
             std::wcstoull(argv[2], nullptr, 10));
  int status = 0;
  for (int i = 3; i < argc; ++i) {
    // The modules' files are released as the process's last handles close: a moment after
    // its end, so the removal is tried again for a while.
    std::error_code error;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::filesystem::remove_all(argv[i], error);
      if (!error && !std::filesystem::exists(argv[i], error)) break;
      Sleep(50);
    }
    if (std::filesystem::exists(argv[i], error)) status = 1;
  }
  return status;
}
