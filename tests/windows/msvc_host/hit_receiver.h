// The host object that the whitelist plug-in is given: hit reports arrive at its
// HandleFunCode as parameters that the GCC-built telmBase.dll made, and it reads each one
// through the interface, as a framework built with Microsoft's compiler would.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_HIT_RECEIVER_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_HIT_RECEIVER_H_

#include <stdint.h>

#include "agent/param/host_object_base.h"
#include "interfaces/host_interfaces.h"

// The function code of a hit report.
constexpr uint32_t kHitReportFunCode = 0x2105;

class HitReceiver final : public HostObjectBase {
 public:
  // The report that the next calls should bring.
  void Expect(const WCHAR* plcId, const WCHAR* title, const WCHAR* content, uint16_t fun_index);

  uint32_t Matching() const { return matching_; }
  uint32_t Mismatching() const { return mismatching_; }
  // What the latest report that did not match got wrong; null while all matched.
  const char* LastMismatch() const { return last_mismatch_; }

  // Owned by the host, which outlives the plug-in object (HostObjectBase): not counted.
  int32_t HandleFunCode(IFunParam* param) override;

 private:
  // Null when the report is the expected one, else what differed.
  const char* Mismatch(IFunParam* param) const;

  const WCHAR* plcId_ = nullptr;
  const WCHAR* title_ = nullptr;
  const WCHAR* content_ = nullptr;
  uint16_t fun_index_ = 0;
  uint32_t matching_ = 0;
  uint32_t mismatching_ = 0;
  const char* last_mismatch_ = nullptr;
};

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_HIT_RECEIVER_H_
