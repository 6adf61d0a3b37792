// The Microsoft-ABI test host: one case per run, chosen on the command line.
//
//   msvc_host.exe calls | reload [CYCLES] | hit-reports [REPORTS] | unload-race [CYCLES] |
//                 release-race [CYCLES] | exit
//
// Exit status 0 when every check passed, 1 when one failed (each failure is named on the
// standard output), 2 for a usage error.
#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/host_cases.h"
#include "tests/windows/msvc_host/kernel32_imports.h"
#include "tests/windows/msvc_host/output.h"
#include "tests/windows/msvc_host/wide_text.h"

namespace {

constexpr uint32_t kDefaultReloadCycles = 2000;
constexpr uint32_t kDefaultHitReports = 2000;
constexpr uint32_t kDefaultRaceCycles = 200;
constexpr uint32_t kDefaultReleaseRaceCycles = 200;
constexpr uint32_t kMaxWords = 4;
constexpr uint32_t kWordChars = 32;

struct Words {
  WCHAR word[kMaxWords][kWordChars];
  uint32_t count;
};

// The words after the program's name; a quoted word may hold blanks.
void SplitCommandLine(const WCHAR* line, Words* words) {
  words->count = 0;
  bool program = true;
  while (*line != 0) {
    while (*line == L' ' || *line == L'\t') ++line;
    if (*line == 0) break;
    WCHAR scratch[kWordChars];
    WCHAR* const target =
        (program || words->count == kMaxWords) ? scratch : words->word[words->count];
    uint32_t size = 0;
    bool quoted = false;
    for (; *line != 0 && (quoted || (*line != L' ' && *line != L'\t')); ++line) {
      if (*line == L'"') {
        quoted = !quoted;
      } else if (size + 1 < kWordChars) {
        target[size++] = *line;
      }
    }
    target[size] = 0;
    if (program) {
      program = false;
    } else if (words->count < kMaxWords) {
      ++words->count;
    }
  }
}

// A decimal count from 1 to a million; 0 for anything else.
uint32_t ParseCount(const WCHAR* text) {
  uint32_t value = 0;
  for (; *text != 0; ++text) {
    if (*text < L'0' || *text > L'9' || value > 100000) return 0;
    value = value * 10 + static_cast<uint32_t>(*text - L'0');
  }
  return value <= 1000000 ? value : 0;
}

int Usage() {
  Line()
      .Text(
          "usage: msvc_host.exe calls | reload [CYCLES] | hit-reports [REPORTS] | "
          "unload-race [CYCLES] | release-race [CYCLES] | exit  (counts above the warm-up of ")
      .Number(kWarmUpCycles)
      .Text(")")
      .Write();
  return 2;
}

int RunHost() {
  static Words words;
  SplitCommandLine(GetCommandLineW(), &words);
  if (words.count == 0 || words.count > 2) return Usage();
  const WCHAR* const name = words.word[0];
  uint32_t count = 0;
  if (words.count == 2) {
    count = ParseCount(words.word[1]);
    if (count <= kWarmUpCycles) return Usage();
  }
  bool passed = false;
  if (WideEqual(name, L"calls") && words.count == 1) {
    passed = RunCallsCase();
  } else if (WideEqual(name, L"reload")) {
    passed = RunReloadCase(count != 0 ? count : kDefaultReloadCycles);
  } else if (WideEqual(name, L"hit-reports")) {
    passed = RunHitReportCase(count != 0 ? count : kDefaultHitReports);
  } else if (WideEqual(name, L"exit") && words.count == 1) {
    passed = RunExitCase();
  } else if (WideEqual(name, L"unload-race")) {
    passed = RunUnloadRaceCase(count != 0 ? count : kDefaultRaceCycles);
  } else if (WideEqual(name, L"release-race")) {
    passed = RunReleaseRaceCase(count != 0 ? count : kDefaultReleaseRaceCycles);
  } else {
    return Usage();
  }
  passed = passed && FailedChecks() == 0;
  Line().Text(passed ? "PASS " : "FAIL ").Text(CurrentCase()).Write();
  return passed ? 0 : 1;
}

}  // namespace

// The entry point (linked with /entry:HostEntry): there is no C run-time to call main.
extern "C" void HostEntry() { ExitProcess(static_cast<unsigned>(RunHost())); }
