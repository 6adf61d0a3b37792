// The host's checks: a failed one prints "FAIL <case>: <what>" at once, and the host's exit
// status tells whether any failed.
#ifndef EDR_TESTS_WINDOWS_MSVC_HOST_CHECK_H_
#define EDR_TESTS_WINDOWS_MSVC_HOST_CHECK_H_

#include <stdint.h>

// The case whose checks follow, named in each failure line.
void BeginCase(const char* name);
const char* CurrentCase();

// Returns `ok`; prints the failure line when it is false.
bool Check(bool ok, const char* what);
// The same with the value that was found and the one that was wanted, for counts and codes.
bool CheckEqual(uint32_t found, uint32_t wanted, const char* what);

uint32_t FailedChecks();

#endif  // EDR_TESTS_WINDOWS_MSVC_HOST_CHECK_H_
