#include "tests/windows/msvc_host/process_figures.h"

#include "tests/windows/msvc_host/check.h"
#include "tests/windows/msvc_host/kernel32_imports.h"
#include "tests/windows/msvc_host/output.h"

namespace {

// More than a process has (64 slots, and 1024 more on demand).
constexpr uint32_t kTlsProbeLimit = 4096;
DWORD g_tls_probe[kTlsProbeLimit];

// Takes every free slot and gives them all back; 0 means the probe could not tell.
uint32_t CountFreeTlsSlots() {
  uint32_t count = 0;
  while (count < kTlsProbeLimit) {
    const DWORD index = TlsAlloc();
    if (index == kTlsOutOfIndexes) break;
    g_tls_probe[count++] = index;
  }
  for (uint32_t i = 0; i < count; ++i) TlsFree(g_tls_probe[i]);
  return count;
}

// Wine's GetProcessHandleCount gives 0: the handles are counted by asking for the flags of
// each handle value in turn (handles are multiples of 4, the lowest free one is reused first),
// up to a long run of unused values past the last handle.
constexpr uint32_t kUnusedHandleRun = 4096;

uint32_t CountHandles() {
  uint32_t count = 0;
  uint32_t unused = 0;
  for (uintptr_t value = 4; unused < kUnusedHandleRun; value += 4) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags) != 0) {
      ++count;
      unused = 0;
    } else {
      ++unused;
    }
  }
  return count;
}

// The count goes up by one while one more handle is open (the host's own executable file),
// so that a leaked handle cannot go unseen.
bool HandleCountFollowsANewHandle(uint32_t count) {
  WCHAR path[520];
  const DWORD length = GetModuleFileNameW(nullptr, path, 520);
  if (length == 0 || length >= 520) return false;
  const HANDLE file =
      CreateFileW(path, kGenericRead, kFileShareAll, nullptr, kOpenExisting, 0, nullptr);
  if (file == InvalidHandle()) return false;
  const uint32_t with_file = CountHandles();
  CloseHandle(file);
  return with_file == count + 1 && CountHandles() == count;
}

uint32_t CommittedPrivateKb() {
  uintptr_t bytes = 0;
  const char* address = nullptr;
  MemoryRegion region;
  while (VirtualQuery(address, &region, sizeof(region)) == sizeof(region)) {
    if (region.State == kMemCommit && region.Type == kMemPrivate) bytes += region.RegionSize;
    const char* const next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
    if (next <= address) break;  // the top of the address space
    address = next;
  }
  return static_cast<uint32_t>(bytes / 1024);
}

}  // namespace

bool MeasureProcess(ProcessFigures* figures) {
  // The TLS probe first: taking the slots beyond the first 64 commits this thread's expansion
  // array once, which the memory figure should hold from the first measurement on.
  figures->free_tls_slots = CountFreeTlsSlots();
  figures->committed_private_kb = CommittedPrivateKb();
  figures->handles = CountHandles();
  return HandleCountFollowsANewHandle(figures->handles) && figures->free_tls_slots > 0 &&
         figures->committed_private_kb > 0;
}

void PrintFigures(const char* when, const ProcessFigures& figures) {
  Line()
      .Text(CurrentCase())
      .Text(": ")
      .Text(when)
      .Text(": handles ")
      .Number(figures.handles)
      .Text(", free TLS slots ")
      .Number(figures.free_tls_slots)
      .Text(", committed private memory ")
      .Number(figures.committed_private_kb)
      .Text(" KB")
      .Write();
}

void PrintPace(uint32_t count, const char* units, const char* unit, uint32_t elapsed_us) {
  Line()
      .Text(CurrentCase())
      .Text(": ")
      .Number(count)
      .Text(" ")
      .Text(units)
      .Text(" in ")
      .Number(elapsed_us / 1000)
      .Text(" ms, ")
      .Thousandths(count == 0 ? 0 : elapsed_us / count)
      .Text(" ms per ")
      .Text(unit)
      .Write();
}

void CheckNoGrowth(const ProcessFigures& early, const ProcessFigures& late) {
  const int32_t handle_growth = static_cast<int32_t>(late.handles - early.handles);
  const int32_t tls_growth = static_cast<int32_t>(early.free_tls_slots - late.free_tls_slots);
  const int32_t memory_growth =
      static_cast<int32_t>(late.committed_private_kb - early.committed_private_kb);
  Line()
      .Text(CurrentCase())
      .Text(": growth: handles ")
      .Signed(handle_growth)
      .Text(", TLS slots in use ")
      .Signed(tls_growth)
      .Text(", committed private memory ")
      .Signed(memory_growth)
      .Text(" KB (bound ")
      .Number(kMemoryGrowthBoundKb)
      .Text(" KB)")
      .Write();
  Check(handle_growth <= 0, "the process's handle count grew");
  Check(tls_growth <= 0, "TLS slots were used up");
  Check(memory_growth <= static_cast<int32_t>(kMemoryGrowthBoundKb),
        "committed private memory grew beyond the bound");
}
