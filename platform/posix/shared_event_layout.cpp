/*
 * Keeps the table of processes that hold a shared event, one entry with a handle count for each.
 * The functions take no lock themselves, so callers must hold the event's mutex.
 */
#include "platform/posix/shared_event_layout.h"

#include <signal.h>

#include <cerrno>

namespace edr_platform {
namespace {

// A process of another user is alive too: it only may not be signalled.
bool ProcessIsAlive(pid_t process) { return kill(process, 0) == 0 || errno == EPERM; }

}  // namespace

bool AddHolderHandle(SharedEventLayout* layout, pid_t process) {
  SharedEventHolder* free_entry = nullptr;
  for (SharedEventHolder& holder : layout->holders) {
    if (holder.process == process) {
      ++holder.handles;
      return true;
    }
    // The scan goes on past a free entry, since the process's own entry may come later; stopping
    // here could record it twice.
    if (holder.process == 0 && free_entry == nullptr) free_entry = &holder;
  }
  if (free_entry == nullptr) return false;
  free_entry->process = process;
  free_entry->handles = 1;
  return true;
}

void RemoveHolderHandle(SharedEventLayout* layout, pid_t process) {
  for (SharedEventHolder& holder : layout->holders) {
    if (holder.process != process) continue;
    if (--holder.handles == 0) holder.process = 0;
    return;
  }
}

bool PruneEndedHolders(SharedEventLayout* layout) {
  bool held = false;
  for (SharedEventHolder& holder : layout->holders) {
    // kill with process 0 addresses the caller's own process group, so a free entry would pass for
    // a live holder.
    if (holder.process == 0) continue;
    if (ProcessIsAlive(holder.process)) {
      held = true;
    } else {
      holder = SharedEventHolder{0, 0};
    }
  }
  return held;
}

}  // namespace edr_platform
