// The escaping of the local file as it was first written, a byte at a time with a formatted
// character reference, kept here so that the faster forms are checked against it byte for
// byte.
#ifndef EDR_TESTS_SUPPORT_XML_ESCAPE_REFERENCE_H_
#define EDR_TESTS_SUPPORT_XML_ESCAPE_REFERENCE_H_

#include <cstdio>
#include <string>

namespace edr_test {

inline std::string ReferenceXmlEscaped(const std::string& utf8) {
  std::string out;
  for (const char c : utf8) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&apos;";
        break;
      default:
        if (static_cast<unsigned char>(c) < 32) {
          char reference[8];
          std::snprintf(reference, sizeof(reference), "&#x%02X;", static_cast<unsigned>(c));
          out += reference;
        } else {
          out += c;
        }
    }
  }
  return out;
}

}  // namespace edr_test

#endif  // EDR_TESTS_SUPPORT_XML_ESCAPE_REFERENCE_H_
