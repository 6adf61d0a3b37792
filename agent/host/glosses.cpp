#include "agent/host/glosses.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>
#include <vector>

#include "agent/host/plugin_log_lines.h"

namespace {

// The English of the per-list change lines, unchanged then changed.
const char* const kListStates[] = {"is unchanged", "has changed"};

// The plug-in's fixed Chinese texts and their English.
std::map<std::string, std::string> MakeChineseGlosses() {
  std::map<std::string, std::string> glosses = {
      {kStoreBatchSucceededText.utf8,
       "the batch of SQL statements ran successfully (one transaction)"},
      {kStoreBatchFailedText.utf8,
       "the batch of SQL statements failed, probably an invalid statement: nothing was written"},
      {kStoreLibraryMissingText.utf8, "the store library edrtelmStore.dll cannot be found"},
  };
  for (int list = 0; list < kPluginLogListCount; ++list) {
    for (int state = 0; state < 2; ++state) {
      glosses[kListChangeTexts[list][state].utf8] =
          std::string("the ") + kListNameTexts[list].utf8 + " " + kListStates[state];
    }
  }
  return glosses;
}

bool PathExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

}  // namespace

std::string LogLevelNameOf(uint32_t level) {
  for (const LogLevelName& name : kLogLevelNames) {
    if (name.level == level) return name.name;
  }
  return std::string();
}

bool ParseLogLevel(const std::string& text, uint32_t* level) {
  for (const LogLevelName& name : kLogLevelNames) {
    if (text == name.name) {
      *level = name.level;
      return true;
    }
  }
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  // 64 bits, so that a number beyond 32 is seen as such: `long` has 32 bits on Windows, and
  // strtoul would saturate at 0xFFFFFFFF there.
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (*end != 0 || parsed > 0xFFFFFFFFull) return false;
  *level = static_cast<uint32_t>(parsed);
  return true;
}

std::string GlossOfLogLine(const std::string& text) {
  std::string message;
  if (!PluginMessageOf(text, &message)) return std::string();
  static const std::map<std::string, std::string> kChinese = MakeChineseGlosses();
  const auto found = kChinese.find(message);
  if (found != kChinese.end()) return found->second;

  std::vector<std::string> values;
  if (MatchLogFormat(message, kLocalFileNotLoadedFormat, &values)) {
    const std::string& path = values[0];
    // TrustFile_.xml: the plug-in names the file after the plcId, and the policy gave none.
    const std::string unnamed = "TrustFile_.xml";
    if (path.size() >= unnamed.size() &&
        path.compare(path.size() - unnamed.size(), unnamed.size(), unnamed) == 0) {
      return "the policy names no plcId, so there is no local policy file to compare it with";
    }
    // The plug-in logs this whenever it cannot load the file, also when there is none yet.
    if (!PathExists(path)) {
      return "there is no local policy file of this policy yet (as on a first delivery): every "
             "list that has rules counts as changed";
    }
    return "the local policy file is there but cannot be read: every list that has rules "
           "counts as changed, and the file is written anew";
  }
  return std::string();
}

bool ListChangeOfLogLine(const std::string& text, int* list_index, bool* changed) {
  std::string message;
  if (!PluginMessageOf(text, &message)) return false;
  for (int list = 0; list < kPluginLogListCount; ++list) {
    for (int state = 0; state < 2; ++state) {
      if (IsLogText(message, kListChangeTexts[list][state])) {
        *list_index = list;
        *changed = state == 1;
        return true;
      }
    }
  }
  return false;
}

std::string GlossOfUpdateMessage(const std::string& message) {
  const std::string key = "\"WhiteListUpdateType\":\"";
  const size_t at = message.find(key);
  // The key ends with the value's opening quote, so the next character is the value's first. A
  // message that stops right there has no such character to read.
  if (at == std::string::npos || at + key.size() >= message.size()) return std::string();
  switch (message[at + key.size()]) {
    case '1':
      return "update type 1: the white lists changed";
    case '2':
      return "update type 2: the black lists changed";
    case '3':
      return "update type 3: the white and the black lists changed";
    default:
      return std::string();
  }
}

// Every value other than 1 and 0 gets the text about the absent export.
std::string GlossOfHitResult(int result) {
  if (result == 1)
    return "success: the report reached the host; a hit succeeds with 1, a step with 0";
  if (result == 0) return "failure: no report was sent; a hit succeeds with 1, a step with 0";
  return "the plug-in has no SendBlackAndWhiteLog export";
}
