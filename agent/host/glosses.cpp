/*
 * Translates what the plug-in logs or returns into English for people and into values for the
 * host's code. The tables of list kinds, sides and states serve twice: MakeChineseGlosses joins
 * them into whole sentences for GlossOfLogLine, and ListChangeOfLogLine compares a line with the
 * same combinations to get a list index. The log functions need the "EDRWhitelist:" prefix on the
 * text they get, and the glosses answer with an empty string when they have nothing to say.
 */
#include "agent/host/glosses.h"

#include <sys/stat.h>

#include <cstdlib>
#include <map>

namespace {

constexpr char kLogPrefix[] = "EDRWhitelist:";

// The parts of the plug-in's per-list change lines: list kind (in ListKind order), white or
// black, unchanged or changed.
const std::pair<const char*, const char*> kListKinds[] = {
    {"进程", "process"}, {"IP地址", "IP address"}, {"注册表", "registry key"}, {"DNS", "DNS"}};
// The position counts: ListChangeOfLogLine multiplies it by 4, so white must come before black.
const std::pair<const char*, const char*> kListSides[] = {{"白名单", "white list"},
                                                          {"黑名单", "black list"}};
// Index 1 is the changed state; ListChangeOfLogLine tests for that number.
const std::pair<const char*, const char*> kListStates[] = {{"未发生变化!", "is unchanged"},
                                                           {"已发生变化!", "has changed"}};

// The plug-in's fixed Chinese texts and their English. The per-list change lines are built
// from their parts.
std::map<std::string, std::string> MakeChineseGlosses() {
  std::map<std::string, std::string> glosses = {
      {"批量执行SQL语句成功！", "the batch of SQL statements ran successfully (one transaction)"},
      {"批量执行SQL语句失败，估计有不合法的语句！",
       "the batch of SQL statements failed, probably an invalid statement: nothing was written"},
      {"找不到“edrtelmStore.dll”文件！", "the store library edrtelmStore.dll cannot be found"},
  };
  for (const auto& kind : kListKinds) {
    for (const auto& side : kListSides) {
      for (const auto& state : kListStates) {
        // Gives 4 x 2 x 2 = 16 entries. Kind 1, side 1 and state 1, for example, read "the IP
        // address black list has changed".
        glosses[std::string(kind.first) + side.first + state.first] =
            std::string("the ") + kind.second + " " + side.second + " " + state.second;
      }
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

// Names are tried first, then numbers. On false the level is left as it was, so a caller can keep
// a default there.
bool ParseLogLevel(const std::string& text, uint32_t* level) {
  for (const LogLevelName& name : kLogLevelNames) {
    if (text == name.name) {
      *level = name.level;
      return true;
    }
  }
  // strtoul accepts a minus sign and wraps the value round to a large positive one, so it is
  // turned away here.
  if (text.empty() || text[0] == '-') return false;
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text.c_str(), &end, 0);
  // Text left behind the number, as in "12abc", makes it invalid. The range check matters where
  // unsigned long has 64 bits, since the level has 32.
  if (*end != 0 || parsed > 0xFFFFFFFFul) return false;
  *level = static_cast<uint32_t>(parsed);
  return true;
}

std::string GlossOfLogLine(const std::string& text) {
  if (text.rfind(kLogPrefix, 0) != 0) return std::string();
  const std::string message = text.substr(sizeof(kLogPrefix) - 1);
  // Built once, on the first call; C++ makes that initialisation safe between threads.
  static const std::map<std::string, std::string> kChinese = MakeChineseGlosses();
  const auto found = kChinese.find(message);
  if (found != kChinese.end()) return found->second;

  const std::string load_failure = "Load XML failure! path=";
  if (message.rfind(load_failure, 0) == 0) {
    const std::string path = message.substr(load_failure.size());
    // TrustFile_.xml: the plug-in names the file after the plcId, and the policy gave none.
    const std::string unnamed = "TrustFile_.xml";
    // The length is compared first because the subtraction would wrap round for a path shorter
    // than the 14 characters of the name. This case comes before the look at the disk, as a
    // missing plcId explains the failure by itself.
    if (path.size() >= unnamed.size() &&
        path.compare(path.size() - unnamed.size(), unnamed.size(), unnamed) == 0) {
      return "the policy names no plcId, so there is no local policy file to compare it with";
    }
    // The plug-in logs this whenever it cannot load the file, also when there is none yet.
    if (!PathExists(path)) {
      // Rests on the disk at the moment the line is shown, not when the plug-in logged it.
      return "there is no local policy file of this policy yet (as on a first delivery): every "
             "list that has rules counts as changed";
    }
    return "the local policy file is there but cannot be read: every list that has rules "
           "counts as changed, and the file is written anew";
  }
  return std::string();
}

// Compares the message with each of the 16 combinations. The outputs are written only on a match:
// the DNS black list is side 1 and kind 3, which gives 1 * 4 + 3 = 7.
bool ListChangeOfLogLine(const std::string& text, int* list_index, bool* changed) {
  if (text.rfind(kLogPrefix, 0) != 0) return false;
  const std::string message = text.substr(sizeof(kLogPrefix) - 1);
  for (int side = 0; side < 2; ++side) {
    for (int kind = 0; kind < 4; ++kind) {
      for (int state = 0; state < 2; ++state) {
        if (message == std::string(kListKinds[kind].first) + kListSides[side].first +
                           kListStates[state].first) {
          *list_index = side * 4 + kind;
          *changed = state == 1;
          return true;
        }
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
