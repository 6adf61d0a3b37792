// Modules over the dynamic loader. An HMODULE is the loader's handle of the object, which
// in glibc is the object's link_map: dlopen returns it, dladdr1 and dlinfo report it, and
// the loader counts each dlopen of an object already loaded against that one handle.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "platform/posix/internal_utf.h"
#include "platform/posix/system_errors.h"
#include "platform/posix/test_seams.h"

namespace edr_platform {
namespace {

link_map* ExecutableMap() {
  // Opened once and kept: the executable is never unloaded.
  static link_map* const map = [] {
    void* const self = dlopen(nullptr, RTLD_NOW);
    link_map* found = nullptr;
    if (self != nullptr && dlinfo(self, RTLD_DI_LINKMAP, &found) != 0) found = nullptr;
    return found;
  }();
  return map;
}

// The loader's list of objects may change under a concurrent dlopen or dlclose. While
// dl_iterate_phdr runs its callback it holds the lock that guards the list, so the list is
// walked from there.
struct ModuleSearch {
  const link_map* first;  // the executable, the head of the list
  const link_map* wanted;
  bool found;
  bool out_of_memory;
  std::string* name;  // copied out while the object cannot go away; may be null
};

int SearchLoadedModules(dl_phdr_info*, size_t, void* data) {
  auto* const search = static_cast<ModuleSearch*>(data);
  for (const link_map* map = search->first; map != nullptr; map = map->l_next) {
    if (map != search->wanted) continue;
    search->found = true;
    if (search->name == nullptr || map->l_name == nullptr) break;
    try {
      *search->name = map->l_name;
    } catch (...) {
      // Nothing may unwind through the loader, which holds its lock here.
      search->found = false;
      search->out_of_memory = true;
    }
    break;
  }
  return 1;  // one walk is enough
}

// True when `module` is an object loaded now; sets ERROR_MOD_NOT_FOUND when it is not.
// `name` receives the loader's name of the object ("" for the executable).
bool FindLoadedModule(HMODULE module, std::string* name) {
  ModuleSearch search{ExecutableMap(), static_cast<const link_map*>(module), false, false, name};
  if (module != nullptr) dl_iterate_phdr(&SearchLoadedModules, &search);
  if (!search.found)
    SetLastError(search.out_of_memory ? ERROR_NOT_ENOUGH_MEMORY : ERROR_MOD_NOT_FOUND);
  return search.found;
}

bool ExecutablePath(std::u16string* path) {
  if (seams::ExecutablePathOverride(path)) return true;
  char buffer[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
  if (length <= 0 || static_cast<size_t>(length) >= sizeof(buffer)) {
    SetLastError(ERROR_GEN_FAILURE);
    return false;
  }
  *path = Utf8ToUtf16(std::string(buffer, static_cast<size_t>(length)));
  return true;
}

// A module's path is absolute and tidy, as Windows reports it: the loader keeps the name
// it was given, which for a relative path is relative to the directory of that time.
std::string FullPath(const std::string& path) {
  std::filesystem::path full(path);
  if (full.is_relative()) {
    char directory[PATH_MAX];
    if (getcwd(directory, sizeof(directory)) == nullptr) return path;
    full = std::filesystem::path(directory) / full;
  }
  return full.lexically_normal().string();
}

bool ModulePath(HMODULE module, std::u16string* path) {
  if (module == nullptr) return ExecutablePath(path);
  std::string name;
  if (!FindLoadedModule(module, &name)) return false;
  if (name.empty()) return ExecutablePath(path);
  *path = Utf8ToUtf16(FullPath(name));
  return true;
}

// Windows' rules for a result that does not fit: as much as fits, always terminated.
DWORD CopyModulePath(const std::u16string& path, LPWSTR buffer, DWORD size) {
  if (size == 0) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  if (path.size() < size) {
    path.copy(buffer, path.size());
    buffer[path.size()] = 0;
    return static_cast<DWORD>(path.size());
  }
  path.copy(buffer, size - 1);
  buffer[size - 1] = 0;
  SetLastError(ERROR_INSUFFICIENT_BUFFER);
  return size;
}

DWORD LoadFailure(const std::string& path) {
  struct stat status;
  if (path.find('/') == std::string::npos) return ERROR_MOD_NOT_FOUND;
  if (stat(path.c_str(), &status) != 0) {
    return errno == ENOENT || errno == ENOTDIR ? ERROR_MOD_NOT_FOUND : ErrorFromErrno(errno);
  }
  return ERROR_BAD_EXE_FORMAT;  // there, but not a library the loader accepts
}

// The path in UTF-8, or false with the error Windows gives for it.
bool NativeModulePath(LPCWSTR path, std::string* native) {
  if (path == nullptr || path[0] == 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return false;
  }
  if (!Utf16ToUtf8(path, native)) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  return true;
}

HMODULE LoadNativeModule(std::string native) {
  // A bare name is left to the loader's search; a path is made full now, while the current
  // directory is the one the caller meant.
  if (native.find('/') != std::string::npos) native = FullPath(native);
  void* const handle = dlopen(native.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    SetLastError(LoadFailure(native));
    return nullptr;
  }
  return handle;
}

HMODULE LoadModule(LPCWSTR path) {
  std::string native;
  return NativeModulePath(path, &native) ? LoadNativeModule(std::move(native)) : nullptr;
}

// What LOAD_LIBRARY_SEARCH_SYSTEM32 searches, in the place of System32: the folder of the C
// library that the process runs on, which holds the system's libraries and which only an
// administrator may change. (The loader's default folders cannot be told apart from
// LD_LIBRARY_PATH's entries in what dlinfo reports.)
bool SystemFolder(std::string* folder) {
  Dl_info info;
  if (dladdr(reinterpret_cast<void*>(&::getpid), &info) == 0 || info.dli_fname == nullptr)
    return false;
  const std::string library = info.dli_fname;
  const size_t cut = library.rfind('/');
  if (library[0] != '/' || cut == 0) return false;
  *folder = library.substr(0, cut);
  return true;
}

// What LOAD_LIBRARY_SEARCH_APPLICATION_DIR searches: the folder of the executable, as
// GetModuleFileNameW(nullptr) reports it.
bool ApplicationFolder(std::string* folder) {
  std::u16string executable;
  if (!ExecutablePath(&executable)) return false;
  std::string path;
  if (!Utf16ToUtf8(executable.c_str(), &path)) return false;
  const size_t cut = path.rfind('/');
  if (cut == std::string::npos) return false;
  *folder = cut == 0 ? std::string("/") : path.substr(0, cut);
  return true;
}

constexpr DWORD kSearchFlags = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

HMODULE LoadModuleSearching(LPCWSTR path, HANDLE file, DWORD flags) {
  if (file != nullptr || (flags & ~kSearchFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  if (flags == 0 || edr_path::IsRootedPath(path)) return LoadModule(path);
  std::string native;
  if (!NativeModulePath(path, &native)) return nullptr;
  std::vector<std::string> folders;
  std::string folder;
  if ((flags & LOAD_LIBRARY_SEARCH_APPLICATION_DIR) != 0 && ApplicationFolder(&folder))
    folders.push_back(folder);
  if ((flags & LOAD_LIBRARY_SEARCH_SYSTEM32) != 0 && SystemFolder(&folder))
    folders.push_back(folder);
  // The first folder that holds the name decides, as on Windows: a file there that does not
  // load ends the search with its error.
  for (const std::string& place : folders) {
    std::string candidate = place;
    if (place != "/") candidate += '/';
    candidate += native;
    struct stat status;
    if (stat(candidate.c_str(), &status) != 0) continue;
    return LoadNativeModule(candidate);
  }
  SetLastError(ERROR_MOD_NOT_FOUND);
  return nullptr;
}

// True when `address` lies in `module`: Windows looks a name up in the module's own
// exports, where dlsym would also search the libraries that it depends on.
bool DefinedIn(HMODULE module, const void* address) {
  Dl_info info;
  link_map* map = nullptr;
  return dladdr1(address, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) != 0 &&
         map == module;
}

FARPROC FindProcedure(HMODULE module, LPCSTR name) {
  // Names below 0x10000 are ordinals on Windows; this loader knows none.
  if (reinterpret_cast<uintptr_t>(name) < 0x10000) {
    SetLastError(name == nullptr ? ERROR_INVALID_PARAMETER : ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  HMODULE const target = module != nullptr ? module : ExecutableMap();
  if (!FindLoadedModule(target, nullptr)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  void* const address = dlsym(target, name);
  if (address == nullptr || !DefinedIn(target, address)) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  return address;
}

// The handle for an object already loaded, counted like a LoadLibraryW unless `counted` is
// false.
HMODULE HandleOfLoaded(link_map* map, bool counted) {
  if (!counted) return map;
  const char* const name = map->l_name != nullptr && map->l_name[0] != 0 ? map->l_name : nullptr;
  void* const handle = dlopen(name, RTLD_NOLOAD | RTLD_NOW);
  if (handle == nullptr) return nullptr;
  if (handle != map) {
    dlclose(handle);
    return nullptr;
  }
  return handle;
}

BOOL ModuleHandle(DWORD flags, LPCWSTR name, HMODULE* module) {
  constexpr DWORD kKnownFlags =
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT;
  if (module == nullptr || (flags & ~kKnownFlags) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  *module = nullptr;
  const bool counted = (flags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) == 0;

  link_map* map = nullptr;
  if ((flags & GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) != 0) {
    Dl_info info;
    if (dladdr1(name, &info, reinterpret_cast<void**>(&map), RTLD_DL_LINKMAP) == 0) map = nullptr;
  } else if (name == nullptr) {
    map = ExecutableMap();
  } else {
    std::string native;
    if (!Utf16ToUtf8(name, &native)) {
      SetLastError(ERROR_INVALID_NAME);
      return FALSE;
    }
    // Asked by name, only an object already loaded counts; the probe's own reference goes.
    void* const handle = dlopen(native.c_str(), RTLD_NOLOAD | RTLD_NOW);
    if (handle != nullptr) {
      map = static_cast<link_map*>(handle);
      dlclose(handle);
    }
  }
  if (map == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  *module = HandleOfLoaded(map, counted);
  if (*module == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  return TRUE;
}

}  // namespace
}  // namespace edr_platform

extern "C" {

HMODULE WINAPI LoadLibraryW(LPCWSTR path) {
  return edr_platform::GuardExport<HMODULE>(nullptr,
                                            [&] { return edr_platform::LoadModule(path); });
}

HMODULE WINAPI LoadLibraryExW(LPCWSTR path, HANDLE file, DWORD flags) {
  return edr_platform::GuardExport<HMODULE>(
      nullptr, [&] { return edr_platform::LoadModuleSearching(path, file, flags); });
}

FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name) {
  return edr_platform::FindProcedure(module, name);
}

BOOL WINAPI FreeLibrary(HMODULE module) {
  if (!edr_platform::FindLoadedModule(module, nullptr)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  if (dlclose(module) != 0) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  return TRUE;
}

DWORD WINAPI GetModuleFileNameW(HMODULE module, LPWSTR buffer, DWORD size) {
  return edr_platform::GuardExport<DWORD>(0, [&]() -> DWORD {
    if (buffer == nullptr && size != 0) {
      SetLastError(ERROR_INVALID_PARAMETER);
      return 0;
    }
    std::u16string path;
    if (!edr_platform::ModulePath(module, &path)) return 0;
    return edr_platform::CopyModulePath(path, buffer, size);
  });
}

BOOL WINAPI GetModuleHandleExW(DWORD flags, LPCWSTR name, HMODULE* module) {
  return edr_platform::GuardExport<BOOL>(
      FALSE, [&] { return edr_platform::ModuleHandle(flags, name, module); });
}

}  // extern "C"
