#include "bench/bench_results.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>

namespace edr_bench {

void Results::Set(const std::string& key, double value) {
  // A linear search, which keeps the order of insertion; a key set again keeps its first place and
  // takes the new value.
  for (auto& entry : values_) {
    if (entry.first == key) {
      entry.second = value;
      return;
    }
  }
  values_.emplace_back(key, value);
}

bool Results::Has(const std::string& key) const {
  for (const auto& entry : values_) {
    if (entry.first == key) return true;
  }
  return false;
}

double Results::Get(const std::string& key) const {
  for (const auto& entry : values_) {
    if (entry.first == key) return entry.second;
  }
  return 0;
}

bool Results::WriteLines(const std::string& path) const {
  std::ofstream out(path);
  // 17 significant digits are enough for a double to read back as exactly the same value.
  out.precision(17);
  for (const auto& entry : values_) out << entry.first << ' ' << entry.second << '\n';
  return static_cast<bool>(out);
}

// Keys are split at white space, so one that contains a blank would not come back whole.
bool Results::ReadLines(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  std::string key;
  double value = 0;
  while (in >> key >> value) Set(key, value);
  return true;
}

bool Results::ReadJsonNumbers(const std::string& path) {
  std::ifstream in(path);
  if (!in) return false;
  // One member a line: "  \"key\": value," (the keys hold no quote).
  std::string line;
  while (std::getline(in, line)) {
    const size_t open = line.find('"');
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    // In a line such as "a_ms": 12.5, the character after the closing quote must be a colon. Lines
    // with just a brace have no quote and are skipped.
    if (close == std::string::npos || line.compare(close + 1, 1, ":") != 0) continue;
    const char* value = line.c_str() + close + 2;
    char* end = nullptr;
    // Skips the blank after the colon and stops at the comma. A text member starts with a quote
    // and a null is no number, so nothing is consumed, `end` stays at `value` and the member is
    // left out.
    const double number = std::strtod(value, &end);
    if (end != value) Set(line.substr(open + 1, close - open - 1), number);
  }
  return true;
}

namespace {

std::string JsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char escape[8];
      std::snprintf(escape, sizeof escape, "\\u%04x", c);
      quoted += escape;
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string JsonNumber(double value) {
  // JSON has no infinity or NaN.
  if (!std::isfinite(value)) return "null";
  char text[64];
  // Whole numbers as such; the rest to four significant decimals.
  if (value == std::floor(value) && std::fabs(value) < 1e15) {
    std::snprintf(text, sizeof text, "%.0f", value);
  } else {
    // Four digits after the point: 2.71828 is written as 2.7183, while 12 takes the branch above
    // and stays 12.
    std::snprintf(text, sizeof text, "%.4f", value);
  }
  return text;
}

}  // namespace

bool Results::WriteJson(const std::string& path,
                        const std::vector<std::pair<std::string, std::string>>& texts) const {
  std::ofstream out(path);
  out << "{\n";
  bool first = true;
  for (const auto& text : texts) {
    out << (first ? "" : ",\n") << "  " << JsonString(text.first) << ": "
        << JsonString(text.second);
    first = false;
  }
  // "<group>.<name>_<size>" keys go into the object <group>, one member per name, each an
  // object by size on one line.
  std::map<std::string, std::map<std::string, std::map<std::string, double>>> groups;
  for (const auto& entry : values_) {
    const size_t dot = entry.first.find('.');
    const size_t size_at = entry.first.rfind('_');
    if (dot != std::string::npos && size_at != std::string::npos && size_at > dot) {
      groups[entry.first.substr(0, dot)][entry.first.substr(dot + 1, size_at - dot - 1)]
            [entry.first.substr(size_at + 1)] = entry.second;
      continue;
    }
    out << (first ? "" : ",\n") << "  " << JsonString(entry.first) << ": "
        << JsonNumber(entry.second);
    first = false;
  }
  for (const auto& group : groups) {
    out << (first ? "" : ",\n") << "  " << JsonString(group.first) << ": {";
    first = false;
    bool first_name = true;
    for (const auto& name : group.second) {
      out << (first_name ? "\n" : ",\n") << "    " << JsonString(name.first) << ": {";
      first_name = false;
      bool first_size = true;
      for (const auto& size : name.second) {
        out << (first_size ? "" : ", ") << JsonString(size.first) << ": "
            << JsonNumber(size.second);
        first_size = false;
      }
      out << "}";
    }
    out << "\n  }";
  }
  out << "\n}\n";
  return static_cast<bool>(out);
}

// Takes a copy, so sorting leaves the caller's order alone. For 4, 1, 3, 2 the middle index is 2
// and the result is (2 + 3) / 2 = 2.5; for 5, 1, 3 it is 3.
double Median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

double NowMs() {
  using Clock = std::chrono::steady_clock;
  // The clock's starting point is arbitrary, so just the difference of two readings means
  // anything; the double keeps fractions of a millisecond.
  return std::chrono::duration<double, std::milli>(Clock::now().time_since_epoch()).count();
}

}  // namespace edr_bench
