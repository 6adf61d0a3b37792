/*
 * Treats a handle as a bare object address and checks it against one mutex-guarded set before
 * anything dereferences it. OpenHandle enters an object, ObjectReference looks it up and pins it
 * for a call, and CloseOpenHandle takes it out and drops the handle's reference. Whichever side
 * lets go last deletes the object, so a close during a call does not end it early.
 */
#include "platform/posix/handles.h"

#include <mutex>
#include <unordered_set>

#include "platform/posix/system_errors.h"

namespace edr_platform {
namespace {

class HandleTable {
 public:
  bool Insert(KernelObject* object) {
    const std::lock_guard<std::mutex> lock(mutex_);
    return open_.insert(object).second;
  }
  bool Remove(KernelObject* object) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // Of two racing closes only one erases the entry, so the handle's reference is dropped once.
    return open_.erase(object) == 1;
  }
  // Takes a reference under the table's lock, so that a concurrent close cannot free the
  // object between the lookup and the reference.
  KernelObject* Reference(HANDLE handle) {
    const std::lock_guard<std::mutex> lock(mutex_);
    // The cast pointer is only hashed and compared here, so a stale handle is not dereferenced.
    const auto found = open_.find(static_cast<KernelObject*>(handle));
    if (found == open_.end()) return nullptr;
    (*found)->AddReference();
    return *found;
  }

 private:
  std::mutex mutex_;
  std::unordered_set<KernelObject*> open_;
};

HandleTable& Table() {
  // Never destroyed: threads that outlive main may still close their handles.
  static HandleTable* const table = new HandleTable;
  return *table;
}

}  // namespace

void KernelObject::ReleaseReference() {
  // fetch_sub returns the count before the decrement: with two holders the first sees 2 and the
  // last sees 1 and deletes.
  if (references_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

HANDLE OpenHandle(std::unique_ptr<KernelObject> object) {
  KernelObject* const raw = object.get();
  try {
    if (!Table().Insert(raw)) return nullptr;
  } catch (...) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Until this release the unique_ptr still owns the object, so a failed insert destroys it.
  return object.release();  // now owned by the handle
}

bool CloseOpenHandle(HANDLE handle) {
  KernelObject* const object = static_cast<KernelObject*>(handle);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE || !Table().Remove(object)) {
    SetLastError(ERROR_INVALID_HANDLE);
    return false;
  }
  // The table's lock is already free here, so a destructor run by this release does not hold it.
  object->ReleaseReference();
  return true;
}

ObjectReference::ObjectReference(HANDLE handle) {
  if (handle != nullptr && handle != INVALID_HANDLE_VALUE) object_ = Table().Reference(handle);
  if (object_ == nullptr) SetLastError(ERROR_INVALID_HANDLE);
}

ObjectReference::ObjectReference(HANDLE handle, ObjectKind kind) : ObjectReference(handle) {
  if (object_ != nullptr && object_->kind() != kind) {
    object_->ReleaseReference();
    // Cleared because the destructor would otherwise release the same reference again.
    object_ = nullptr;
    SetLastError(ERROR_INVALID_HANDLE);
  }
}

ObjectReference::~ObjectReference() {
  if (object_ != nullptr) object_->ReleaseReference();
}

}  // namespace edr_platform

extern "C" BOOL WINAPI CloseHandle(HANDLE handle) {
  return edr_platform::CloseOpenHandle(handle) ? TRUE : FALSE;
}

extern "C" DWORD WINAPI WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // No kind is asked for: the object's own Wait decides, and a file's fails with
  // ERROR_INVALID_HANDLE.
  const edr_platform::ObjectReference object(handle);
  if (!object) return WAIT_FAILED;
  return object.get()->Wait(milliseconds);
}
