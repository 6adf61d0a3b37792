// The local policy file reader on arbitrary bytes: written as the file, read back into lists
// that hold one earlier rule. Whatever the bytes, the reader either replaces the lists with
// records that fit their fields or leaves the earlier ones exactly as they were.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/text_convert.h"
#include "plugin/localfile/local_policy_reader.h"
#include "tests/support/policy_doubles.h"

namespace {

const std::string& FilePath() {
  static const std::string path = [] {
    char folder[] = "/tmp/edr-fuzz-reader-XXXXXX";
    if (mkdtemp(folder) == nullptr) std::abort();
    return std::string(folder) + "/TrustFile_fuzz.xml";
  }();
  return path;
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
  return 0;
}
