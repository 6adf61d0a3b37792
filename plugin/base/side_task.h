// Work of the plug-in's own (never a call into the host) done on a second thread while the
// caller goes on with other work, for the caller to wait for. What the work logs is held back
// until the caller takes the work's end, so the log reads as if the work had been done there,
// after the caller's own lines: on one processor as on several, the lines keep their order.
//
// Only the Windows build has it: there the run builds the store's statements beside the local
// file's staging, whose disk flush leaves the processor free, and the apply measured faster
// under Wine than with one after the other (docs/performance.md). Elsewhere a run is done on
// one thread. The work must not take the store lock: the caller's taking of it does not carry
// over to another thread.
#ifndef EDR_PLUGIN_BASE_SIDE_TASK_H_
#define EDR_PLUGIN_BASE_SIDE_TASK_H_

#include <exception>
#include <functional>

#include "platform/win_api.h"
#include "plugin/base/plugin_log.h"

// True on the thread of work done aside while its caller waits for it. Such work must not
// wait for what its caller may hold (the store lock refuses it at once).
bool OnSideTaskThread();

class SideTask {
 public:
  // Starts `work` at once aside. When no thread can be had, it is done here and now instead,
  // its lines held back all the same.
  explicit SideTask(std::function<void()> work);
  // Waits for the work; its lines are dropped unless Finish took them.
  ~SideTask();
  SideTask(const SideTask&) = delete;
  SideTask& operator=(const SideTask&) = delete;

  // Waits for the work, writes its lines and throws again what it threw.
  void Finish();

 private:
  static unsigned WINAPI Run(void* task);
  void Work();
  void Wait();

  std::function<void()> work_;
  DeferredLines lines_;
  std::exception_ptr failure_;
  HANDLE thread_ = nullptr;
};

#endif  // EDR_PLUGIN_BASE_SIDE_TASK_H_
