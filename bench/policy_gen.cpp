#include "bench/policy_gen.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "text/text_convert.h"
#include "xml/xml_escape.h"

namespace edr_bench {

int PolicyShape::total() const { return std::accumulate(counts.begin(), counts.end(), 0); }

namespace {

// Each step can be undone, so different inputs give different outputs. The callers can therefore
// simply count their seed up.
uint64_t Mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// The crafted rules' names replaced with random characters of the kind they hold.
void RandomizeNames(std::vector<edr_test::DnsRule>* rules) {
  // One seed runs on through all rules and also advances on a refused draw, so a name depends on
  // the rules before it.
  uint64_t seed = 20240611;
  for (edr_test::DnsRule& rule : *rules) {
    for (WCHAR& unit : rule.name) {
      // Draws 16 bits at a time until the unit is an accepted one. The name's length and the
      // rule's type stay as they were.
      do {
        unit = static_cast<WCHAR>(Mix(seed++) & 0xFFFF);
      } while (!edr_test::IsPlainNameUnit(static_cast<uint16_t>(unit)));
    }
  }
}

}  // namespace

bool ShapeFromLabel(const std::string& label, PolicyShape* shape) {
  std::string kind;
  // No prefix begins another, so at most one matches. A label of digits alone leaves the kind
  // empty, which selects the mixed policy below.
  for (const char* prefix : {"ip", "dns", "crafted"}) {
    if (label.compare(0, std::strlen(prefix), prefix) == 0) kind = prefix;
  }
  const std::string digits = label.substr(kind.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return false;
  const int rules = std::stoi(digits);
  // Every refusal comes before the first write, so a false result leaves the caller's shape
  // untouched.
  if (rules <= 0) return false;
  *shape = PolicyShape();
  shape->label = label;
  if (kind == "dns" || kind == "crafted") {
    // The count must not exceed the number of DNS rules, because FieldValue indexes them by rule
    // number.
    shape->counts[kDnsWhiteList] = rules;
    shape->dns_rules = edr_test::CraftedDnsRules(static_cast<size_t>(rules));
    if (kind == "dns") RandomizeNames(&shape->dns_rules);
    return true;
  }
  if (kind == "ip") {
    shape->counts[kIpBlackList] = rules / 4;
    // Subtracting instead of taking 3/4 keeps the total exact: 10 rules give 2 black and 8 white.
    shape->counts[kIpWhiteList] = rules - rules / 4;
    shape->associate_names_length = 20000;
    return true;
  }
  // Process white 3/8 and black 1/8 (half process rules); the other white lists 1/8 each;
  // the other black lists share the last 1/8 (a quarter black in all).
  const double shares[kListCount] = {3.0 / 8, 1.0 / 8,  1.0 / 8,  1.0 / 8,
                                     1.0 / 8, 1.0 / 24, 1.0 / 24, 1.0 / 24};
  int given = 0;
  for (int i = 0; i < kListCount; ++i) {
    // The cast rounds down: 10 rules give 3, 1, 1, 1, 1, 0, 0, 0, and the missing 3 are added to
    // the process white list after the loop.
    shape->counts[i] = static_cast<int>(rules * shares[i]);
    given += shape->counts[i];
  }
  shape->counts[kProcessWhiteList] += rules - given;  // what the rounding left over
  return true;
}

namespace {

// Each mixed seed yields 16 digits, lowest four bits first. A length of 40 takes two whole words
// and half of a third.
std::string Hex(uint64_t seed, size_t length) {
  static const char kDigits[] = "0123456789abcdef";
  std::string text;
  while (text.size() < length) {
    uint64_t bits = Mix(seed++);
    for (int i = 0; i < 16 && text.size() < length; ++i, bits >>= 4) text += kDigits[bits & 15];
  }
  return text;
}

// The format may use up to three int conversions; unused arguments are ignored. Text beyond 255
// characters is cut.
std::string Printf(const char* format, int a, int b = 0, int c = 0) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, format, a, b, c);
  return buffer;
}

// The names of the processes an IP or registry rule is tied to: a few, or `length`
// characters of them.
std::string AssociateNames(int rule, size_t length) {
  if (length == 0) return Printf("svc%06d.exe;updater.exe;agent%d.exe", rule, rule % 7);
  std::string names;
  // Whole names are added until the length is reached, then the excess is cut. With 22 characters
  // a name, 20000 takes 910 names, and the last keeps only 2 characters.
  for (int n = 0; names.size() < length; ++n) names += Printf("r%06d-proc%05d.exe;", rule, n);
  names.resize(length);
  return names;
}

// The value of one attribute of rule `rule` of list `list`.
std::string FieldValue(int list, const char* field, int rule, const PolicyShape& shape) {
  // The list number fills the upper half, so rules with the same number in different lists get
  // different seeds.
  const uint64_t seed = (static_cast<uint64_t>(list) << 32) | static_cast<uint32_t>(rule);
  const int vendor = rule % 997;
  const std::string name(field);
  if (name == "Name") return Printf("proc%06d.exe", rule);
  if (name == "PrimaryFileName")
    return Printf("C:\\Program Files\\Vendor%03d\\bin\\proc%06d.exe", vendor, rule);
  if (name == "Version") return Printf("10.%d.%d.0", rule % 10, rule % 1000);
  if (name == "ProductName") return Printf("Vendor %03d Product %d", vendor, rule % 50);
  if (name == "Sign") return Printf("Vendor %03d Code Signing CA", vendor);
  if (name == "CompanyName") return Printf("Vendor %03d Ltd.", vendor);
  if (name == "Md5") return Hex(seed * 3, 32);
  if (name == "SHA1") return Hex(seed * 3 + 1, 40);
  if (name == "SHA256") return Hex(seed * 3 + 2, 64);
  if (name == "Relations") return "1";
  if (name == "AppType") return Printf("%d", rule % 5);
  // Must use the same test as the address below, or the family would contradict the address.
  if (name == "IPv4IPv6") return rule % 4 == 0 ? "6" : "4";
  if (name == "address") {
    // The IPv4 form spreads the rule number over three bytes: rule 70001 becomes 10.1.17.113.
    return rule % 4 == 0 ? "fd00::" + Hex(seed, 4) + ":" + Hex(seed + 7, 4)
                         : Printf("10.%d.%d.%d", (rule >> 16) & 255, (rule >> 8) & 255, rule & 255);
  }
  if (name == "ProcAssociateType") return "1";
  if (name == "ProcAssociateNames") return AssociateNames(rule, shape.associate_names_length);
  if (name == "Regkey")
    return Printf("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor%03d\\Key%06d", vendor, rule);
  if (name == "Regkeyname") return Printf("Value%d", rule % 20);
  if (name == "Regkeyvalue") return Printf("%d", rule);
  const bool dns_rules = !shape.dns_rules.empty();
  if (name == "DnsType") return dns_rules ? WideToUtf8(shape.dns_rules[rule].type) : "1";
  if (name == "DnsName") {
    return dns_rules ? WideToUtf8(shape.dns_rules[rule].name)
                     : Printf("host%06d.example%03d.com", rule, vendor);
  }
  if (name == "Disposal") return "1";
  if (name == "Audit") return "0";
  if (name == "Alarm") return "1";
  if (name == "AlarmTitle") return "Blocked by policy";
  if (name == "AlarmContent") return Printf("Rule %d of black list %d matched", rule, list);
  return std::string();  // Fits and the extension fields
}

// PolicyRecords takes the layout from the item type instead, so this choice must match it for both
// forms to carry the same fields.
const RecordLayout& LayoutOf(int list) {
  switch (list) {
    case kProcessWhiteList:
      return ProcessWhiteItem::Layout();
    case kIpWhiteList:
      return IpWhiteItem::Layout();
    case kRegKeyWhiteList:
      return RegKeyWhiteItem::Layout();
    case kProcessBlackList:
      return ProcessBlackItem::Layout();
    case kIpBlackList:
      return IpBlackItem::Layout();
    case kRegKeyBlackList:
      return RegKeyBlackItem::Layout();
    default:
      return DnsWhiteItem::Layout();
  }
}

bool IsPolicyId(const FieldSpec& field) { return std::strcmp(field.name, "PolicyId") == 0; }
bool IsAlarmContent(const FieldSpec& field) { return std::strcmp(field.name, "AlarmContent") == 0; }

// The value that names a rule (process name, address, key, domain): what a changed policy
// changes in the first rule of every list.
bool IsKeyField(const FieldSpec& field) {
  // Whole names are compared, so Name does not also catch CompanyName, nor Regkey catch
  // Regkeyname.
  for (const char* key : {"Name", "address", "Regkey", "DnsName"}) {
    if (std::strcmp(field.name, key) == 0) return true;
  }
  return false;
}

}  // namespace

std::string PolicyXml(const PolicyShape& shape, Variant variant) {
  std::string xml = std::string("<policy plcId=\"") + kPlcId + "\">";
  std::mt19937 shuffle_source(20240611);
  for (int list = 0; list < kListCount; ++list) {
    const int count = shape.counts[list];
    if (count == 0) continue;
    xml += IsBlackList(list) ? "<list BlackListType=\"" : "<list WhiteListType=\"";
    xml += ListKindDigit(list);
    xml += "\" state=\"enabled\">";
    std::vector<int> order(count);
    std::iota(order.begin(), order.end(), 0);
    // Only the sequence changes; a rule keeps its number and with it all its values.
    if (variant == Variant::kReordered) std::shuffle(order.begin(), order.end(), shuffle_source);
    const RecordLayout& layout = LayoutOf(list);
    for (int rule : order) {
      xml += "<item";
      std::string alarm_content;
      for (size_t f = 0; f < layout.field_count; ++f) {
        const FieldSpec& field = layout.fields[f];
        // The id stands once, on the root element, instead of on each item.
        if (IsPolicyId(field)) continue;
        std::string value = FieldValue(list, field.name, rule, shape);
        // The test is on the rule number, which is also the position here, as only the reordered
        // variant shuffles.
        if (variant == Variant::kChanged && rule == 0 && IsKeyField(field)) value += "-changed";
        if (IsAlarmContent(field)) {
          // Held back because it becomes the item's text, which can only follow once all
          // attributes are written.
          alarm_content = value;
          continue;
        }
        xml += ' ';
        xml += field.name;
        xml += "=\"";
        AppendXmlEscaped(value, &xml);
        xml += '"';
      }
      if (alarm_content.empty()) {
        xml += "/>";
      } else {
        xml += '>';
        AppendXmlEscaped(alarm_content, &xml);
        xml += "</item>";
      }
    }
    xml += "</list>";
  }
  xml += "</policy>";
  return xml;
}

void PolicyRecords(const PolicyShape& shape, Variant variant, PolicyLists* lists) {
  ForEachList(*lists, [&](int list, auto& items) {
    using Item = typename std::decay_t<decltype(items)>::value_type::element_type;
    // Runs for lists with a count of 0 too, so nothing from an earlier policy remains.
    items.clear();
    const RecordLayout& layout = Item::Layout();
    for (int rule = 0; rule < shape.counts[list]; ++rule) {
      auto item = std::make_unique<Item>();
      InitItem(item.get());
      for (size_t f = 0; f < layout.field_count; ++f) {
        const FieldSpec& field = layout.fields[f];
        std::string value = IsPolicyId(field) ? kPlcId : FieldValue(list, field.name, rule, shape);
        // Must stay the same condition and suffix as in PolicyXml, or the two forms of the changed
        // policy would differ.
        if (variant == Variant::kChanged && rule == 0 && IsKeyField(field)) value += "-changed";
        // A value too long for its field is cut here, while the XML carries it whole.
        CopyWideToField(BytesToWide(value, CP_UTF8), FieldOf(item.get(), field), field.width);
      }
      items.push_back(std::move(item));
    }
  });
}

}  // namespace edr_bench
