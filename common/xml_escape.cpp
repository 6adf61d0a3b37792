#include "common/xml_escape.h"

#include <cstdio>

namespace {

bool NeedsEscape(char c) {
  return static_cast<unsigned char>(c) < 32 || c == '&' || c == '<' || c == '>' || c == '"' ||
         c == '\'';
}

}  // namespace

void AppendXmlEscaped(const std::string& utf8, std::string* out) {
  const char* p = utf8.data();
  const char* const end = p + utf8.size();
  while (p != end) {
    const char* run = p;
    while (run != end && !NeedsEscape(*run)) ++run;
    out->append(p, run);
    if (run == end) break;
    const XmlNamedEntity* named = nullptr;
    for (const XmlNamedEntity& entity : kXmlNamedEntities) {
      if (entity.character == *run) named = &entity;
    }
    if (named != nullptr) {
      out->append(named->text, named->size);
    } else {
      char reference[8];
      std::snprintf(reference, sizeof(reference), "&#x%02X;", static_cast<unsigned>(*run));
      *out += reference;
    }
    p = run + 1;
  }
}
