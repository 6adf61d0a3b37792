// What the compiler may call without a C run-time: it emits memset and memcpy for copies and
// zeroed buffers, and a pure virtual slot of an interface's own table points at _purecall.
#include <stddef.h>

#include "tests/windows/msvc_host/kernel32_imports.h"
#include "tests/windows/msvc_host/output.h"

extern "C" {

// Byte by byte through a volatile pointer, so that the compiler cannot turn the loop back
// into a call of the function it is in.
void* memset(void* target, int value, size_t size) {
  volatile unsigned char* bytes = static_cast<volatile unsigned char*>(target);
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<unsigned char>(value);
  return target;
}

void* memcpy(void* target, const void* source, size_t size) {
  volatile unsigned char* to = static_cast<volatile unsigned char*>(target);
  const unsigned char* from = static_cast<const unsigned char*>(source);
  for (size_t i = 0; i < size; ++i) to[i] = from[i];
  return target;
}

int _purecall() {
  Line().Text("FAIL a pure virtual operation was called").Write();
  ExitProcess(3);
}

}  // extern "C"
