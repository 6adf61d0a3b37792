// Kernel objects and their handles. A HANDLE is the address of a KernelObject that is in
// the handle table; the table is what tells an open handle from a closed or made-up one.
#ifndef EDR_PLATFORM_POSIX_HANDLES_H_
#define EDR_PLATFORM_POSIX_HANDLES_H_

#include <atomic>
#include <memory>

#include "platform/win_api.h"

namespace edr_platform {

enum class ObjectKind { kEvent, kThread, kFile, kMutex, kFind };

// Reference counted: the handle holds one reference, and whoever uses the object beyond
// the call that looked it up (a waiter, the thread it stands for) holds one more, so that
// closing the handle never pulls the object away from under them.
class KernelObject {
 public:
  explicit KernelObject(ObjectKind kind) : kind_(kind) {}
  virtual ~KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;

  ObjectKind kind() const { return kind_; }

  // Waits until the object is signalled: WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED.
  virtual DWORD Wait(DWORD milliseconds) = 0;

  void AddReference() { references_.fetch_add(1, std::memory_order_relaxed); }
  // Deletes the object when this was the last reference.
  void ReleaseReference();

 private:
  const ObjectKind kind_;
  std::atomic<long> references_{1};
};

// Enters a new object (holding its first reference) into the handle table; the handle then
// owns that reference. Returns null, with ERROR_NOT_ENOUGH_MEMORY, when it cannot.
HANDLE OpenHandle(std::unique_ptr<KernelObject> object);

// Removes the handle from the table and drops its reference. False when it is not open.
bool CloseOpenHandle(HANDLE handle);

// A reference to the object of an open handle, held for the lifetime of this value.
class ObjectReference {
 public:
  // Empty, with ERROR_INVALID_HANDLE, when the handle is not open.
  explicit ObjectReference(HANDLE handle);
  // As above, and also empty (ERROR_INVALID_HANDLE) for an object of another kind.
  ObjectReference(HANDLE handle, ObjectKind kind);
  ~ObjectReference();
  ObjectReference(const ObjectReference&) = delete;
  ObjectReference& operator=(const ObjectReference&) = delete;

  explicit operator bool() const { return object_ != nullptr; }
  KernelObject* get() const { return object_; }
  // The object as its own class; only for a reference made with its kind.
  template <typename T>
  T* as() const {
    return static_cast<T*>(object_);
  }

 private:
  KernelObject* object_ = nullptr;
};

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_HANDLES_H_
