// The read at a delivery against the plain read. The first byte chooses the file: even, the
// rest are UTF-16 values of process white rules, written as the writer writes them; odd, the
// rest are the file's bytes, delivered the lists that the plain read gives. Whatever the
// file, the read at the delivery logs the same lines and gives the same lists, and where it
// only compared the file, the plain read gave exactly the delivered lists.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_testing.h"
#include "plugin/localfile/local_policy_reader.h"
#include "plugin/localfile/local_policy_writer.h"
#include "tests/support/policy_doubles.h"
#include "text/text_convert.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char folder[] = "/tmp/edr-fuzz-match-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    return std::string(folder) + "/TrustFile_fuzz.xml";
  }();
  return path;
}

void Collect(void* lines, const WCHAR* text) {
  static_cast<std::vector<WideString>*>(lines)->push_back(text);
}

// The Name of one rule per run of units between zero units, cut to fit as the intake cuts.
PolicyLists RulesOf(const uint8_t* data, size_t size) {
  PolicyLists lists;
  const FieldSpec& name = *FindField(ProcessWhiteItem::Layout(), "Name");
  WideString value;
  for (size_t at = 0; at + 1 < size; at += 2) {
    const WCHAR unit = static_cast<WCHAR>(data[at] | (data[at + 1] << 8));
    if (unit != 0) value.push_back(unit);
    if (unit == 0 || at + 3 >= size) {
      lists.processWhite.push_back(NewItem<ProcessWhiteItem>());
      CopyWideToField(value, FieldOf(lists.processWhite.back().get(), name), name.width);
      value.clear();
    }
  }
  return lists;
}

void WriteBytes(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(FilePath().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);
}

struct Outcome {
  std::vector<WideString> lines;
  PolicyLists lists;
  bool replaced = false;
};

// One read from lists that hold one empty DNS black rule; `delivered` null: the plain read.
void ReadOnce(PolicyLists* delivered, Outcome* outcome) {
  outcome->lists.dnsBlack.push_back(NewItem<DnsBlackItem>());
  const WideString path = BytesToWide(FilePath(), CP_UTF8);
  SetDebugOutputListener(&Collect, &outcome->lines);
  bool holds_delivered = false;
  outcome->replaced = delivered == nullptr ? ReadLocPlcXml(path, &outcome->lists)
                                           : ReadLocPlcXmlAgainst(path, *delivered, &outcome->lists,
                                                                  &holds_delivered);
  SetDebugOutputListener(nullptr, nullptr);
  if (holds_delivered) {
    if (!outcome->replaced) std::abort();
    std::swap(outcome->lists, *delivered);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  PolicyLists delivered;
  if (data[0] % 2 == 0) {
    delivered = RulesOf(data + 1, size - 1);
    if (!WriteLocPlcXml(delivered, BytesToWide(FilePath(), CP_UTF8))) std::abort();
  } else {
    WriteBytes(data + 1, size - 1);
  }
  Outcome plain, against;
  ReadOnce(nullptr, &plain);
  if (data[0] % 2 != 0) {
    // The lists the file reads as, delivered: the file may then hold them exactly.
    Outcome first;
    ReadOnce(nullptr, &first);
    if (first.replaced) delivered = std::move(first.lists);
  }
  ReadOnce(&delivered, &against);
  if (plain.lines != against.lines || plain.replaced != against.replaced ||
      !edr_test::ListsIdentical(plain.lists, against.lists)) {
    std::abort();
  }
  return 0;
}
