#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform_testing.h"
#include "tests/support/temp_dir.h"

namespace edr_platform_test {
namespace {

// The probe library is built beside the tests; its path comes from the build.
const std::u16string& ProbePath() {
  // Converted once and kept for the whole run, so pointers from c_str() stay valid.
  static const std::u16string path = std::filesystem::path(EDR_PROBE_LIBRARY_PATH).u16string();
  return path;
}

using ProbeAnswerFunction = int (*)();
using ProbeModuleFunction = HMODULE (*)();

// Counts the probe's detach lines on the debugger output while it lives.
class DetachCounter {
 public:
  // The listener holds this object's address, so the destructor must clear it; otherwise a later
  // debug line would write to a dead object.
  DetachCounter() { SetDebugOutputListener(&Count, this); }
  ~DetachCounter() { SetDebugOutputListener(nullptr, nullptr); }
  int detaches() const { return detaches_; }

 private:
  // Static because the listener is a plain function pointer; the object comes back through
  // context. Only an exact match counts, so other debug output is ignored.
  static void Count(void* context, const WCHAR* text) {
    if (std::u16string(text) == u"probe library detached")
      ++static_cast<DetachCounter*>(context)->detaches_;
  }
  int detaches_ = 0;
};

// The loader's own view, independent of the layer: is the probe loaded now?
bool ProbeIsLoaded() {
  // RTLD_NOLOAD never loads the library, but a successful call still adds a reference. Without the
  // dlclose, asking the question would keep the probe loaded.
  void* const handle = dlopen(EDR_PROBE_LIBRARY_PATH, RTLD_NOLOAD | RTLD_NOW);
  if (handle != nullptr) dlclose(handle);
  return handle != nullptr;
}

// Two loads give one handle with a count of 2. The first free lowers it to 1, so code and exports
// must still work and no detach may run; the second lowers it to 0, which unloads the probe and
// runs its detach once.
TEST(LoadLibraryTest, ALibraryLoadedTwiceAndFreedOnceIsStillUsable) {
  const DetachCounter counter;
  HMODULE const first = LoadLibraryW(ProbePath().c_str());
  ASSERT_NE(first, nullptr);
  HMODULE const second = LoadLibraryW(ProbePath().c_str());
  EXPECT_EQ(second, first);

  ASSERT_TRUE(FreeLibrary(first));
  EXPECT_TRUE(ProbeIsLoaded());
  auto* const answer = reinterpret_cast<ProbeAnswerFunction>(GetProcAddress(second, "ProbeAnswer"));
  ASSERT_NE(answer, nullptr);
  EXPECT_EQ(answer(), 42);
  EXPECT_EQ(counter.detaches(), 0);

  ASSERT_TRUE(FreeLibrary(second));
  EXPECT_FALSE(ProbeIsLoaded());
  EXPECT_EQ(counter.detaches(), 1);
}

// Compares the handle that the probe reports through its own export with the one LoadLibraryW
// returned.
TEST(LoadLibraryTest, TheEntryRoutineSeesTheHandleThatLoadLibraryGives) {
  HMODULE const module = LoadLibraryW(ProbePath().c_str());
  ASSERT_NE(module, nullptr);
  auto* const seen =
      reinterpret_cast<ProbeModuleFunction>(GetProcAddress(module, "ProbeModuleSeenAtAttach"));
  ASSERT_NE(seen, nullptr);

  EXPECT_EQ(seen(), module);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(LoadLibraryTest, AMissingLibraryIsReported) {
  const std::u16string missing = std::filesystem::path("/nonexistent/edrtelmStore.dll").u16string();
  // Cleared first, so the error checked below must come from the load.
  SetLastError(0);
  EXPECT_EQ(LoadLibraryW(missing.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
  EXPECT_EQ(LoadLibraryW(WIDE("edr_no_such_library.so")), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

TEST(LoadLibraryTest, ABareNameIsSearchedWhereTheSystemKeepsItsLibrariesOnly) {
  // The dynamic loader also searches the directories in this variable. If the probe's directory
  // were among them, the bare name below would load.
  if (getenv("LD_LIBRARY_PATH") != nullptr) GTEST_SKIP() << "LD_LIBRARY_PATH widens the search";
  HMODULE const system_library = LoadLibraryW(WIDE("libm.so.6"));
  ASSERT_NE(system_library, nullptr);
  EXPECT_TRUE(FreeLibrary(system_library));

  // The probe lies beside the platform library, which is no place of the search.
  const std::u16string bare = std::filesystem::path(ProbePath()).filename().u16string();
  EXPECT_EQ(LoadLibraryW(bare.c_str()), nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

// LoadLibraryExW with search flags, against copies of the probe in an application folder (the
// executable's, as GetModuleFileNameW reports it) and in the current folder.
struct SearchCase {
  const char* what;
  const char16_t* name;  // "probe" for the probe copies' bare name
  DWORD flags;
  bool file_given;          // a non-null reserved argument
  const char* loaded_from;  // "application", "system", or null for a refusal
  DWORD error;
};

class LoadLibraryExTest : public testing::TestWithParam<SearchCase> {
 protected:
  void SetUp() override {
    const std::filesystem::path probe(EDR_PROBE_LIBRARY_PATH);
    std::filesystem::create_directory(application_.Join("bin"));
    std::filesystem::copy_file(probe, application_.Join("bin/" + probe.filename().string()));
    std::filesystem::copy_file(probe, current_.Join(probe.filename().string()));
    SetExecutablePathForTesting(application_.Wide("bin/agent").c_str());
    previous_directory_ = std::filesystem::current_path();
    std::filesystem::current_path(current_.path());
  }
  void TearDown() override {
    std::filesystem::current_path(previous_directory_);
    SetExecutablePathForTesting(nullptr);
  }

  edr_test::TempDir application_;
  edr_test::TempDir current_;
  std::filesystem::path previous_directory_;
};

TEST_P(LoadLibraryExTest, SearchesOnlyTheFoldersTheFlagsName) {
  const SearchCase& c = GetParam();
  SCOPED_TRACE(c.what);
  const std::u16string probe_name =
      std::filesystem::path(EDR_PROBE_LIBRARY_PATH).filename().u16string();
  const std::u16string name = std::u16string(c.name) == u"probe" ? probe_name : c.name;
  int reserved = 0;
  SetLastError(7777);

  HMODULE const module = LoadLibraryExW(name.c_str(), c.file_given ? &reserved : nullptr, c.flags);
  const DWORD error = GetLastError();
  std::vector<WCHAR> buffer(1024);
  const DWORD length = module != nullptr ? GetModuleFileNameW(module, buffer.data(), 1024) : 0;
  const std::string path = std::filesystem::path(std::u16string(buffer.data(), length)).string();
  if (module != nullptr) {
    EXPECT_TRUE(FreeLibrary(module));
  }

  if (c.loaded_from == nullptr) {
    EXPECT_EQ(module, nullptr) << "loaded " << path;
    EXPECT_EQ(error, c.error);
  } else if (std::string(c.loaded_from) == "application") {
    EXPECT_EQ(path, application_.Join("bin/") + std::filesystem::path(probe_name).string());
  } else {
    ASSERT_NE(module, nullptr);
    // From the folder of the C library, wherever the system keeps it.
    Dl_info libc;
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&::getpid), &libc), 0);
    EXPECT_EQ(std::filesystem::path(path).parent_path(),
              std::filesystem::path(libc.dli_fname).parent_path());
  }
}

constexpr DWORD kBoth = LOAD_LIBRARY_SEARCH_APPLICATION_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32;

INSTANTIATE_TEST_SUITE_P(
    Cases, LoadLibraryExTest,
    testing::Values(
        SearchCase{"the application folder's copy, not the current folder's", u"probe", kBoth,
                   false, "application", 0},
        SearchCase{"without the application folder the current folder is not searched", u"probe",
                   LOAD_LIBRARY_SEARCH_SYSTEM32, false, nullptr, ERROR_MOD_NOT_FOUND},
        SearchCase{"a system library by its bare name", u"libm.so.6", kBoth, false, "system", 0},
        SearchCase{"a system library is not in the application folder", u"libm.so.6",
                   LOAD_LIBRARY_SEARCH_APPLICATION_DIR, false, nullptr, ERROR_MOD_NOT_FOUND},
        SearchCase{"the reserved argument must be null", u"libm.so.6", kBoth, true, nullptr,
                   ERROR_INVALID_PARAMETER},
        SearchCase{"a flag the layer does not know", u"libm.so.6", kBoth | 0x400u, false, nullptr,
                   ERROR_INVALID_PARAMETER},
        SearchCase{"an empty name", u"", kBoth, false, nullptr, ERROR_MOD_NOT_FOUND}),
    [](const testing::TestParamInfo<SearchCase>& info) {
      return "Case" + std::to_string(info.index);
    });

TEST(GetProcAddressTest, OnlyTheModulesOwnExportsAreFound) {
  HMODULE const module = LoadLibraryW(ProbePath().c_str());
  ASSERT_NE(module, nullptr);

  // An unknown name, a function of the layer itself and an empty name. The second matters because
  // dlsym on a handle also searches the library's dependencies, so a plain lookup could return a
  // symbol from elsewhere.
  for (const char* name : {"DB_NoSuchExport", "OutputDebugStringW", ""}) {
    SCOPED_TRACE(name);
    // Reset in each round, or the error left by the previous name would satisfy the check.
    SetLastError(0);
    EXPECT_EQ(GetProcAddress(module, name), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_PROC_NOT_FOUND);
  }
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(GetModuleFileNameTest, ALibraryHandleGivesTheLibrarysPath) {
  HMODULE const module = LoadLibraryW(ProbePath().c_str());
  ASSERT_NE(module, nullptr);
  // Filled with a non-zero character, so the string comparison holds only if the call writes its
  // own terminator. The returned length leaves that terminator out.
  std::vector<WCHAR> buffer(1024, u'#');

  const DWORD length = GetModuleFileNameW(module, buffer.data(), 1024);

  EXPECT_EQ(std::u16string(buffer.data()), ProbePath());
  EXPECT_EQ(length, ProbePath().size());
  EXPECT_TRUE(FreeLibrary(module));
}

// Loads the probe under another spelling of its path and reports the name it is given.
class ProbeSpellingTest : public testing::TestWithParam<std::string (*)()> {};

// The order of directory changes matters. The load happens in the probe's directory, so that "./"
// resolves, and the name is asked for from "/", so a relative path resolved too late would come
// out wrong. The probe must not be loaded beforehand, since an earlier load could have settled the
// name.
TEST_P(ProbeSpellingTest, TheLibrarysPathIsReportedFullAndTidy) {
  ASSERT_FALSE(ProbeIsLoaded());
  const std::filesystem::path probe(EDR_PROBE_LIBRARY_PATH);
  const std::filesystem::path previous_directory = std::filesystem::current_path();
  std::filesystem::current_path(probe.parent_path());
  const std::u16string spelling = std::filesystem::path(GetParam()()).u16string();
  HMODULE const module = LoadLibraryW(spelling.c_str());
  std::filesystem::current_path("/");
  std::vector<WCHAR> buffer(1024);

  // A null module would mean the executable, so a failed load must not reach the call.
  const DWORD length = module != nullptr ? GetModuleFileNameW(module, buffer.data(), 1024) : 0;

  // Restored before the ASSERT, which returns from the test on failure and would leave later tests
  // in "/".
  std::filesystem::current_path(previous_directory);
  ASSERT_NE(module, nullptr);
  EXPECT_EQ(length, ProbePath().size());
  EXPECT_EQ(std::u16string(buffer.data()), ProbePath());
  EXPECT_TRUE(FreeLibrary(module));
}

// For a probe at /b/p/x.so the spellings are "./x.so" and "/b/p/../p/./x.so"; both must be
// reported as /b/p/x.so. The lambdas capture nothing, so they convert to the function pointer
// parameter and run inside the test body.
INSTANTIATE_TEST_SUITE_P(
    Spellings, ProbeSpellingTest,
    testing::Values(
        [] { return "./" + std::filesystem::path(EDR_PROBE_LIBRARY_PATH).filename().string(); },
        [] {
          const std::filesystem::path probe(EDR_PROBE_LIBRARY_PATH);
          return (probe.parent_path() / ".." / probe.parent_path().filename() / "." /
                  probe.filename())
              .string();
        }));

TEST(GetModuleFileNameTest, TheNullModuleIsTheExecutable) {
  char executable[PATH_MAX] = {};
  // readlink adds no terminator; the zeroed array and the byte held back supply it.
  ASSERT_GT(readlink("/proc/self/exe", executable, sizeof(executable) - 1), 0);
  std::vector<WCHAR> buffer(1024);

  ASSERT_GT(GetModuleFileNameW(nullptr, buffer.data(), 1024), 0u);

  EXPECT_EQ(std::u16string(buffer.data()), std::filesystem::path(executable).u16string());
}

// One buffer size with the return value, text and last error expected for it.
struct BufferCase {
  DWORD size;
  DWORD result;
  const char16_t* text;
  DWORD error;  // the last error after the call; 7777 when it is left alone
};

// Replaces the executable's path with a fixed one, so the expected lengths don't depend on where
// the test binary lies. TearDown withdraws it so that it doesn't reach other tests.
class GetModuleFileNameBufferTest : public testing::TestWithParam<BufferCase> {
 protected:
  void SetUp() override { SetExecutablePathForTesting(WIDE("/agent/bin/agent")); }
  void TearDown() override { SetExecutablePathForTesting(nullptr); }
};

// A path that doesn't fit is cut to size - 1 characters plus a terminator, and the result is the
// size itself. Size 5 gives "/age" and 5; size 16 still loses the last character, as the
// terminator needs a place. Size 17 is the first to fit: it gives 16 and leaves the last error
// alone.
TEST_P(GetModuleFileNameBufferTest, TruncatesAsWindows) {
  const BufferCase& c = GetParam();
  std::vector<WCHAR> buffer(32, u'#');
  SetLastError(7777);

  EXPECT_EQ(GetModuleFileNameW(nullptr, buffer.data(), c.size), c.result);
  EXPECT_EQ(GetLastError(), c.error);
  // With size 0 nothing is written, so the buffer holds no terminator and can't be read as a
  // string.
  if (c.size > 0) {
    EXPECT_EQ(std::u16string(buffer.data()), c.text);
  }
  // In range for each case, as the largest size is 31 and the buffer has 32 places.
  EXPECT_EQ(buffer[c.size], u'#');  // nothing written past the given size
}

// "/agent/bin/agent" has 16 characters.
INSTANTIATE_TEST_SUITE_P(Sizes, GetModuleFileNameBufferTest,
                         testing::Values(BufferCase{0, 0, u"", ERROR_INSUFFICIENT_BUFFER},
                                         BufferCase{1, 1, u"", ERROR_INSUFFICIENT_BUFFER},
                                         BufferCase{5, 5, u"/age", ERROR_INSUFFICIENT_BUFFER},
                                         BufferCase{16, 16, u"/agent/bin/agen",
                                                    ERROR_INSUFFICIENT_BUFFER},
                                         BufferCase{17, 16, u"/agent/bin/agent", 7777},
                                         BufferCase{31, 16, u"/agent/bin/agent", 7777}));

// The address of a local variable stands in for a bad handle, and each of the three calls must
// refuse it.
TEST(GetModuleFileNameTest, AHandleThatIsNoModuleGivesNothing) {
  int not_a_module = 0;
  std::vector<WCHAR> buffer(64, u'#');
  buffer[0] = 0;

  EXPECT_EQ(GetModuleFileNameW(reinterpret_cast<HMODULE>(&not_a_module), buffer.data(), 64), 0u);
  EXPECT_NE(GetLastError(), ERROR_SUCCESS);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_FALSE(FreeLibrary(reinterpret_cast<HMODULE>(&not_a_module)));
  EXPECT_EQ(GetProcAddress(reinterpret_cast<HMODULE>(&not_a_module), "ProbeAnswer"), nullptr);
}

TEST(GetModuleHandleExTest, AnAddressInsideALibraryGivesItsHandle) {
  HMODULE const module = LoadLibraryW(ProbePath().c_str());
  ASSERT_NE(module, nullptr);
  FARPROC const inside = GetProcAddress(module, "ProbeAnswer");
  ASSERT_NE(inside, nullptr);

  HMODULE found = nullptr;
  // With the FROM_ADDRESS flag the name parameter carries an address, hence the cast.
  EXPECT_TRUE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(inside), &found));
  EXPECT_EQ(found, module);

  // Unchanged reference count: one FreeLibrary unloads it.
  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_FALSE(ProbeIsLoaded());
}

// Here the lookup adds a reference, raising the count from 1 to 2, so the probe outlives the first
// free and goes with the second.
TEST(GetModuleHandleExTest, WithoutUnchangedRefcountTheHandleNeedsItsOwnFreeLibrary) {
  HMODULE const module = LoadLibraryW(ProbePath().c_str());
  ASSERT_NE(module, nullptr);
  FARPROC const inside = GetProcAddress(module, "ProbeAnswer");

  HMODULE found = nullptr;
  ASSERT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS,
                                 reinterpret_cast<LPCWSTR>(inside), &found));
  EXPECT_EQ(found, module);

  ASSERT_TRUE(FreeLibrary(module));
  EXPECT_TRUE(ProbeIsLoaded());
  ASSERT_TRUE(FreeLibrary(found));
  EXPECT_FALSE(ProbeIsLoaded());
}

TEST(GetModuleHandleExTest, AnAddressOutsideEveryModuleIsRefused) {
  std::vector<char> heap(16);
  // Starts non-null, so the null seen afterwards proves that the failing call clears the output.
  HMODULE found = reinterpret_cast<HMODULE>(&heap);

  EXPECT_FALSE(GetModuleHandleExW(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCWSTR>(heap.data()), &found));
  EXPECT_EQ(found, nullptr);
  EXPECT_EQ(GetLastError(), ERROR_MOD_NOT_FOUND);
}

}  // namespace
}  // namespace edr_platform_test
