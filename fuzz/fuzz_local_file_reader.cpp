// The local policy file reader on arbitrary bytes: written as the file, read back into lists
// that hold one earlier rule. Whatever the bytes, the reader either replaces the lists with
// records that fit their fields or leaves the earlier ones exactly as they were; and it reads
// them as TinyXML's document alone reads them, with the same lines logged.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/platform_testing.h"
#include "plugin/localfile/local_policy_reader.h"
#include "plugin/localfile/local_policy_scanner.h"
#include "tests/support/policy_doubles.h"
#include "text/text_convert.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char folder[] = "/tmp/edr-fuzz-reader-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    return std::string(folder) + "/TrustFile_fuzz.xml";
  }();
  return path;
}

void Collect(void* lines, const WCHAR* text) {
  static_cast<std::vector<WideString>*>(lines)->push_back(text);
}

// The lines logged and the lists left by one read, from lists that hold one empty DNS black
// rule.
struct ReadOutcome {
  std::vector<WideString> lines;
  PolicyLists lists;
};
void ReadThrough(bool (*read)(const WideString&, PolicyLists*), ReadOutcome* outcome) {
  outcome->lists.dnsBlack.push_back(NewItem<DnsBlackItem>());
  SetDebugOutputListener(&Collect, &outcome->lines);
  read(BytesToWide(FilePath(), CP_UTF8), &outcome->lists);
  SetDebugOutputListener(nullptr, nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(FilePath().c_str(), "wb");
  if (file == nullptr) std::abort();
  if (size > 0 && std::fwrite(data, 1, size, file) != size) std::abort();
  std::fclose(file);

  PolicyLists lists;
  lists.dnsBlack.push_back(NewItem<DnsBlackItem>());
  const DnsBlackItem* const earlier = lists.dnsBlack[0].get();
  ReadLocPlcXml(BytesToWide(FilePath(), CP_UTF8), &lists);
  if (!edr_test::RecordsFitTheirWidths(lists)) std::abort();
  // Either read (the earlier record is gone) or untouched (it is still the only one).
  const bool untouched = lists.dnsBlack.size() == 1 && lists.dnsBlack[0].get() == earlier;
  if (!untouched) {
    for (const auto& record : lists.dnsBlack) {
      if (record.get() == earlier) std::abort();
    }
  }

  // The scan of the same bytes handed on in small pieces ends alike.
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  PolicyLists whole, in_pieces;
  std::vector<LeftOutRecord> whole_left_out, pieces_left_out;
  const Status whole_scan = ScanLocalPolicy(bytes, &whole, &whole_left_out, size + 1);
  const size_t piece = size == 0 ? 1 : 1 + data[0] % 13;
  if (ScanLocalPolicy(bytes, &in_pieces, &pieces_left_out, piece).code() != whole_scan.code()) {
    std::abort();
  }
  if (whole_scan.ok() && (!edr_test::ListsIdentical(whole, in_pieces) ||
                          whole_left_out.size() != pieces_left_out.size())) {
    std::abort();
  }

  ReadOutcome read, as_document;
  ReadThrough(&ReadLocPlcXml, &read);
  ReadThrough(&ReadLocPlcXmlAsDocument, &as_document);
  if (read.lines != as_document.lines || !edr_test::ListsIdentical(read.lists, as_document.lists)) {
    std::abort();
  }
  return 0;
}
