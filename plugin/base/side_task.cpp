#include "plugin/base/side_task.h"

#include <utility>

#include "platform/platform_services.h"

namespace {
thread_local bool t_aside = false;
}  // namespace

bool OnSideTaskThread() { return t_aside; }

SideTask::SideTask(std::function<void()> work) : work_(std::move(work)) {
  unsigned thread_id = 0;
  thread_ =
      reinterpret_cast<HANDLE>(edr_platform::BeginThread(nullptr, 0, Run, this, 0, &thread_id));
  if (thread_ == nullptr) Work();
}

SideTask::~SideTask() { Wait(); }

unsigned WINAPI SideTask::Run(void* task) {
  t_aside = true;
  static_cast<SideTask*>(task)->Work();
  return 0;
}

void SideTask::Work() {
  const DeferredLines::Hold hold(&lines_);
  try {
    work_();
  } catch (...) {
    failure_ = std::current_exception();
  }
}

void SideTask::Wait() {
  if (thread_ == nullptr) return;
  WaitForSingleObject(thread_, INFINITE);
  CloseHandle(thread_);
  thread_ = nullptr;
}

void SideTask::Finish() {
  Wait();
  lines_.Replay();
  if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}
