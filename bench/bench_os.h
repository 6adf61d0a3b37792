// What the apply benchmark needs of the operating system, one implementation file per
// platform (bench_os_posix.cpp, bench_os_windows.cpp), chosen by the build: child processes,
// a folder of its own, a synced write, and the process's memory figures.
#ifndef EDR_BENCH_BENCH_OS_H_
#define EDR_BENCH_BENCH_OS_H_

#include <filesystem>
#include <string>
#include <vector>

namespace edr_bench {

// `path` with the platform's own separators: the plug-in takes folders apart at those alone.
inline std::string NativePath(const std::string& path) {
  return std::filesystem::path(path).make_preferred().string();
}

// This program's own path.
std::string SelfPath();

// Runs `program` with `arguments` (argument 0 included) and waits for it; its output goes to
// the null device when `quiet`. The exit status, or -1 when it could not be started or did
// not exit by itself (a line on stderr says which).
int RunProgram(const std::string& program, const std::vector<std::string>& arguments, bool quiet);

// A new empty folder under the system's temporary folder; empty on failure.
std::string MakeTempFolder();

// Creates or truncates `path`, writes `bytes` and flushes them to the disk before it
// returns, as a local file is written before it takes its place; false on any failure.
bool WriteAndSync(const std::string& path, const std::string& bytes);

// Gives the heap's free memory back to the system where the C library can (Linux).
void TrimHeap();

// This process's resident memory now and its peak, in bytes; 0 when unknown.
double ResidentBytes();
double PeakResidentBytes();
// Starts a new resident peak at the present size where the kernel can (Linux: clear_refs 5);
// false when it cannot, and then PeakResidentBytes stays the peak of the whole process.
bool ResetPeakResident();
// The peak of the memory the process committed (private bytes), which in a 32-bit process must
// fit in its address space beside the code; 0 where unknown (Linux).
double PeakCommitBytes();

}  // namespace edr_bench

#endif  // EDR_BENCH_BENCH_OS_H_
