#include "platform/posix/event_state.h"

#include <cerrno>
#include <ctime>

#include "platform/posix/system_errors.h"

namespace edr_platform {
namespace {

// The wait's deadline on the monotonic clock, which the condition variable is set to use,
// so that a change of the wall clock does not stretch or cut a wait.
timespec DeadlineAfter(DWORD milliseconds) {
  timespec deadline;
  clock_gettime(CLOCK_MONOTONIC, &deadline);
  deadline.tv_sec += milliseconds / 1000;
  deadline.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (deadline.tv_nsec >= 1000000000L) {
    deadline.tv_sec += 1;
    deadline.tv_nsec -= 1000000000L;
  }
  return deadline;
}

void RecoverIfOwnerDied(EventState* state, int lock_result) {
  if (lock_result == EOWNERDEAD) pthread_mutex_consistent(&state->mutex);
}

// One wait on the condition variable; false when the deadline has passed.
bool WaitForChange(EventState* state, DWORD milliseconds, const timespec& deadline) {
  int result;
  if (milliseconds == INFINITE) {
    result = pthread_cond_wait(&state->changed, &state->mutex);
  } else {
    result = pthread_cond_timedwait(&state->changed, &state->mutex, &deadline);
  }
  RecoverIfOwnerDied(state, result);
  return result != ETIMEDOUT;
}

DWORD WaitManualReset(EventState* state, DWORD milliseconds, const timespec& deadline) {
  const uint32_t generation_at_start = state->generation;
  while (state->signalled == 0 && state->generation == generation_at_start) {
    if (milliseconds == 0 || !WaitForChange(state, milliseconds, deadline)) {
      if (state->signalled == 0 && state->generation == generation_at_start) return WAIT_TIMEOUT;
    }
  }
  return WAIT_OBJECT_0;
}

DWORD WaitAutoReset(EventState* state, DWORD milliseconds, const timespec& deadline) {
  if (state->signalled != 0) {
    state->signalled = 0;
    return WAIT_OBJECT_0;
  }
  if (milliseconds == 0) return WAIT_TIMEOUT;
  ++state->waiters;
  while (state->pending_releases == 0) {
    // A release granted just as the time ran out still counts: SetEvent has already
    // decided on this waiter.
    if (!WaitForChange(state, milliseconds, deadline) && state->pending_releases == 0) {
      --state->waiters;
      return WAIT_TIMEOUT;
    }
  }
  --state->pending_releases;
  --state->waiters;
  return WAIT_OBJECT_0;
}

}  // namespace

bool InitializeEventState(EventState* state, bool manual_reset, bool initial_state,
                          bool process_shared) {
  pthread_mutexattr_t mutex_attributes;
  pthread_mutexattr_init(&mutex_attributes);
  if (process_shared) {
    pthread_mutexattr_setpshared(&mutex_attributes, PTHREAD_PROCESS_SHARED);
    pthread_mutexattr_setrobust(&mutex_attributes, PTHREAD_MUTEX_ROBUST);
  }
  const int mutex_result = pthread_mutex_init(&state->mutex, &mutex_attributes);
  pthread_mutexattr_destroy(&mutex_attributes);
  if (mutex_result != 0) {
    SetLastError(ErrorFromErrno(mutex_result));
    return false;
  }

  pthread_condattr_t condition_attributes;
  pthread_condattr_init(&condition_attributes);
  pthread_condattr_setclock(&condition_attributes, CLOCK_MONOTONIC);
  if (process_shared) pthread_condattr_setpshared(&condition_attributes, PTHREAD_PROCESS_SHARED);
  const int condition_result = pthread_cond_init(&state->changed, &condition_attributes);
  pthread_condattr_destroy(&condition_attributes);
  if (condition_result != 0) {
    pthread_mutex_destroy(&state->mutex);
    SetLastError(ErrorFromErrno(condition_result));
    return false;
  }

  state->manual_reset = manual_reset ? 1 : 0;
  state->signalled = initial_state ? 1 : 0;
  state->generation = 0;
  state->waiters = 0;
  state->pending_releases = 0;
  return true;
}

void DestroyEventState(EventState* state) {
  pthread_cond_destroy(&state->changed);
  pthread_mutex_destroy(&state->mutex);
}

EventStateLock::EventStateLock(EventState* state) : state_(state) {
  RecoverIfOwnerDied(state_, pthread_mutex_lock(&state_->mutex));
}

EventStateLock::~EventStateLock() { pthread_mutex_unlock(&state_->mutex); }

void SetEventState(EventState* state) {
  const EventStateLock lock(state);
  if (state->manual_reset != 0) {
    state->signalled = 1;
    ++state->generation;
    pthread_cond_broadcast(&state->changed);
  } else if (state->waiters > state->pending_releases) {
    ++state->pending_releases;
    // Every waiter wakes and one takes the release; signalling one thread is not enough,
    // as it may be a waiter whose time has just run out.
    pthread_cond_broadcast(&state->changed);
  } else {
    state->signalled = 1;
  }
}

void ResetEventState(EventState* state) {
  const EventStateLock lock(state);
  state->signalled = 0;
}

DWORD WaitEventState(EventState* state, DWORD milliseconds) {
  const timespec deadline = DeadlineAfter(milliseconds == INFINITE ? 0 : milliseconds);
  const EventStateLock lock(state);
  if (state->manual_reset != 0) return WaitManualReset(state, milliseconds, deadline);
  return WaitAutoReset(state, milliseconds, deadline);
}

}  // namespace edr_platform
