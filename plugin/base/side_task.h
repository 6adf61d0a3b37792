// Work of the plug-in's own (never a call into the host) done on a second thread while the
// caller goes on with other work, for the caller to wait for; or, where that does not pay, in
// turn when the caller takes its end. What the work logs is held back until the caller takes
// the work's end, so the log reads as if the work had been done there, after the caller's own
// lines: on one processor as on several, the lines keep their order.
#ifndef EDR_PLUGIN_BASE_SIDE_TASK_H_
#define EDR_PLUGIN_BASE_SIDE_TASK_H_

#include <exception>
#include <functional>

#include "platform/win_api.h"
#include "plugin/base/plugin_log.h"

// Whether work that allocates at every step gains by going beside other such work. With
// glibc each thread allocates from an arena of its own; the Windows heap, as Wine has it,
// serialises the two threads' allocations, and the two reads side by side took longer there
// than in turn (the figures are in docs/performance.md).
#ifdef _WIN32
constexpr bool kAllocatingWorkGoesAside = false;
#else
constexpr bool kAllocatingWorkGoesAside = true;
#endif

// True on the thread of work done aside while its caller waits for it. Such work must not
// wait for what its caller may hold (the store lock: its caller's taking of it does not
// carry over to another thread).
bool OnSideTaskThread();

class SideTask {
 public:
  enum class Where {
    kAside,   // on a thread of its own, started at once
    kInTurn,  // on the caller's thread, when the caller takes its end (Finish)
  };

  // Starts `work` at once aside. When no thread can be had, it is done here and now instead,
  // its lines held back all the same. In turn it waits for Finish, and Abandon drops it undone.
  explicit SideTask(std::function<void()> work, Where where = Where::kAside);
  // Waits for the work; its lines are dropped unless Finish took them.
  ~SideTask();
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  // Waits for the work, writes its lines and throws again what it threw.
  void Finish();
  // Waits for the work and drops its lines and what it threw: the caller stopped before the
  // point where the work would have been done.
  void Abandon();

 private:
  static unsigned WINAPI Run(void* task);
  void Work();
  void Wait();

  std::function<void()> work_;
  DeferredLines lines_;
  std::exception_ptr failure_;
  HANDLE thread_ = nullptr;
  bool pending_ = false;  // in turn, not done yet
};

#endif  // EDR_PLUGIN_BASE_SIDE_TASK_H_
