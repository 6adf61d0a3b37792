// The system-side names of named kernel objects (events, mutexes): one file-name component
// per object name.
#ifndef EDR_PLATFORM_POSIX_OBJECT_NAMES_H_
#define EDR_PLATFORM_POSIX_OBJECT_NAMES_H_

#include <string>

namespace edr_platform {

// A UTF-8 object name as one file-name component: reversible, so that two names never meet
// in one object, and short enough for the system (a long name keeps its head and a hash).
std::string EncodeObjectName(const std::string& utf8_name);

}  // namespace edr_platform

#endif  // EDR_PLATFORM_POSIX_OBJECT_NAMES_H_
