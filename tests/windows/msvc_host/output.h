// Lines on the host's standard output: the figures of a run and the names of failed checks.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_OUTPUT_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_OUTPUT_H_

#include <stdint.h>

#include "interfaces/host_interfaces.h"

// One line, built piece by piece and written whole by Write (a longer line is cut).
class Line {
 public:
  Line& Text(const char* text);
  Line& Number(uint32_t value);
  Line& Signed(int32_t value);
  Line& Hex(uint32_t value);
  // A number of thousandths, as "12.345".
  Line& Thousandths(uint32_t thousandths);
  // In UTF-8; characters outside the basic plane are not expected here and come out as '?'.
  Line& Wide(const WCHAR* text);
  void Write();

 private:
  void Put(char c);

  char text_[512];
  uint32_t size_ = 0;
};

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_OUTPUT_H_
