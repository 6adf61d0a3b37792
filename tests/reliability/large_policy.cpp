/*
 * Builds policy XML of a chosen size and, from the same shape, the keys and counts to expect for
 * it. RulesPerTable splits the total over the lists, RuleKeys turns one list's share into keys,
 * and PolicyXml writes exactly those keys, so text and expectation agree. A list index below 4 is
 * white, from 4 on black, and the index modulo 4 picks the kind.
 */
#include "tests/reliability/large_policy.h"

namespace edr_reliability {

namespace {

// The attribute of each list that carries the rule's key.
const std::array<const char*, 8> kKeyAttributes = {"Name", "address", "Regkey", "DnsName",
                                                   "Name", "address", "Regkey", "DnsName"};

// Further values per list kind (process, IP, registry, DNS), so that rows are not bare keys.
const std::array<const char*, 4> kOtherAttributes = {
    "PrimaryFileName=\"tool.exe\" Md5=\"0123456789abcdef0123456789abcdef\" AppType=\"1\"",
    "IPv4IPv6=\"4\" ProcAssociateType=\"0\"",
    "Regkeyname=\"Start\" Regkeyvalue=\"2\" ProcAssociateType=\"1\" "
    "ProcAssociateNames=\"a.exe;b.exe\"",
    "DnsType=\"1\""};

// Black process, IP and registry rules carry the handling and take AlarmContent from the text.
bool HasAlarm(size_t list_index) { return list_index >= 4 && list_index < 7; }

}  // namespace

// Same index order as kKeyAttributes, but with the store's spelling: the attribute Name of list 0
// is the column processName.
const std::array<const char*, 8> kKeyColumns = {"processName", "address", "regKey", "dnsname",
                                                "processName", "address", "regKey", "dnsname"};

TableCounts operator+(const TableCounts& a, const TableCounts& b) {
  TableCounts sum{};
  for (size_t i = 0; i < sum.size(); ++i) sum[i] = a[i] + b[i];
  return sum;
}

std::string Describe(const TableCounts& counts) {
  std::string text;
  for (const long long count : counts) text += (text.empty() ? "" : " ") + std::to_string(count);
  return "[" + text + "]";
}

TableCounts RulesPerTable(const PolicyShape& shape) {
  TableCounts counts{};
  for (size_t i = 0; i < counts.size(); ++i) {
    // The first lists take the remainder, one rule each: 20 rules give 3 to lists 0-3 and 2 to
    // lists 4-7.
    counts[i] = shape.rules / 8 + (static_cast<int>(i) < shape.rules % 8 ? 1 : 0);
  }
  return counts;
}

std::vector<std::string> RuleKeys(const PolicyShape& shape, size_t list_index) {
  std::vector<std::string> keys;
  const long long count = RulesPerTable(shape)[list_index];
  for (long long n = 0; n < count; ++n) {
    // The list index keeps white and black lists of one kind apart: generation g5, list 4, first
    // rule gives g5-4-0.example.
    keys.push_back(shape.generation + "-" + std::to_string(list_index) + "-" + std::to_string(n) +
                   ".example");
  }
  return keys;
}

std::string PolicyXml(const PolicyShape& shape) {
  std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<policy plcId=\"" + shape.plcId + "\">\n";
  for (size_t list = 0; list < 8; ++list) {
    xml += std::string("  <list ") + (list < 4 ? "WhiteListType" : "BlackListType") + "=\"" +
           std::to_string(list % 4) + "\" state=\"enabled\">\n";
    for (const std::string& key : RuleKeys(shape, list)) {
      // The key goes in unescaped, so a generation must hold no characters that XML reserves.
      xml += std::string("    <item ") + kKeyAttributes[list] + "=\"" + key + "\" " +
             kOtherAttributes[list % 4] + " ExtField1=\"it's &amp; &lt;规则&gt;\"";
      if (HasAlarm(list)) {
        xml.append(" Disposal=\"1\" Audit=\"1\" Alarm=\"1\" AlarmTitle=\"告警 ")
            .append(key)
            .append("\">content of ")
            .append(key)
            .append("</item>\n");
      } else {
        xml += "/>\n";
      }
    }
    xml += "  </list>\n";
  }
  return xml + "</policy>\n";
}

}  // namespace edr_reliability
