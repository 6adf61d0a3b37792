// SHA-256 of a byte string, as 64 lower-case hexadecimal digits.
#ifndef EDR_AGENT_HOST_SHA256_H_
#define EDR_AGENT_HOST_SHA256_H_

#include <string>

std::string Sha256Hex(const std::string& bytes);

#endif  // EDR_AGENT_HOST_SHA256_H_
