// Many open/policy/close cycles of changing policies against the built plug-in in this
// process: every cycle applies its policy and closes it whole, and the heap the process uses
// stays flat from an early cycle to the last. Under AddressSanitizer LeakSanitizer checks at
// exit that nothing of it was lost.
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>

#include "tests/reliability/large_policy.h"
#include "tests/support/sqlite_rows.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_host.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define EDR_SANITIZED_HEAP 1
// From the sanitizers' allocator interface (sanitizer/allocator_interface.h, which not every
// compiler installation ships).
extern "C" size_t __sanitizer_get_current_allocated_bytes(void);
#endif

namespace edr_reliability {
namespace {

using edr_test::HostRecorder;
using edr_test::TestHost;

// Every cycle writes the file and the store and deletes both again: under the sanitizers a
// third of the cycles keeps the test as short.
#ifdef EDR_SANITIZED_HEAP
constexpr int kCycles = 300;
#else
constexpr int kCycles = 1000;
#endif
constexpr int kEarlyCycle = 100;
constexpr int kPlcIds = 4;
// Generous: a leak of 1 KB per cycle would exceed it.
constexpr long long kHeapGrowthBound = 1 << 20;

// Bytes the program has allocated and not freed; the sanitizers' allocators replace malloc.
long long HeapInUse() {
#ifdef EDR_SANITIZED_HEAP
  return static_cast<long long>(__sanitizer_get_current_allocated_bytes());
#else
  const struct mallinfo2 info = mallinfo2();
  return static_cast<long long>(info.uordblks) + static_cast<long long>(info.hblkhd);
#endif
}

long long ResidentBytes() {
  long long pages = 0, resident = 0;
  FILE* statm = std::fopen("/proc/self/statm", "r");
  if (statm == nullptr) return -1;
  if (std::fscanf(statm, "%lld %lld", &pages, &resident) != 2) resident = -1;
  std::fclose(statm);
  return resident * sysconf(_SC_PAGESIZE);
}

std::string PlcIdOf(int cycle) { return "load-" + std::to_string(cycle % kPlcIds); }

// What went wrong in one cycle; empty when it applied and closed its policy whole.
std::string CheckCycle(HostRecorder& recorder) {
  if (recorder.CountMessage(WIDE("Policy content is writen to db succesful!")) != 1) {
    return "the policy was not written";
  }
  if (recorder.CountMessage(WIDE("ClearTableData successful!")) != 1) return "the close failed";
  if (recorder.Notifications().size() != 2) return "not one notification each";
  for (const edr_test::HostLogLine& line : recorder.HostLines()) {
    if (line.level == 0x80000) return "failure: " + edr_test::ToUtf8(line.text);
  }
  return "";
}

TEST(PolicyCycleLoad, EveryCycleWholeAndTheHeapFlat) {
  TestHost host;
  IFunPlugin* plugin = host.StartWhitelist();
  ASSERT_NE(plugin, nullptr);
  long long early_heap = 0, early_resident = 0;
  for (int cycle = 1; cycle <= kCycles; ++cycle) {
    // Each cycle another generation and size, so that each one is a change.
    const PolicyShape shape{PlcIdOf(cycle), "g" + std::to_string(cycle), 8 + cycle % 17};
    ASSERT_EQ(host.SendCode(plugin, 3), 0);
    ASSERT_EQ(host.SendPolicy(plugin, PolicyXml(shape), static_cast<uint16_t>(cycle)), 0);
    ASSERT_EQ(host.SendCode(plugin, 4), 0);
    host.WaitForRuns();
    const std::string failure = CheckCycle(host.recorder());
    ASSERT_EQ(failure, "") << "cycle " << cycle;
    host.recorder().Reset();
    if (cycle == kEarlyCycle) {
      early_heap = HeapInUse();
      early_resident = ResidentBytes();
    }
  }
  const long long heap = HeapInUse();
  const long long resident = ResidentBytes();
  std::cout << "cycles " << kEarlyCycle << " -> " << kCycles << ": heap in use " << early_heap
            << " -> " << heap << " bytes (" << (heap - early_heap) << "), resident "
            << early_resident << " -> " << resident << " bytes (" << (resident - early_resident)
            << ")\n";
  EXPECT_LT(heap - early_heap, kHeapGrowthBound);
  plugin->Release();

  // Every cycle closed what it applied.
  const edr_test::SqliteRows store(host.database_path());
  for (int id = 0; id < kPlcIds; ++id) {
    for (const char* table : edr_test::kPolicyTables) {
      EXPECT_EQ(store.CountWhere(table, "PolicyId", PlcIdOf(id)).value_or(0), 0) << table;
    }
  }
  EXPECT_EQ(edr_test::FolderEntries(host.plugin_dir()),
            std::vector<std::string>{"libEDRWhitelist.so"});
}

}  // namespace
}  // namespace edr_reliability
