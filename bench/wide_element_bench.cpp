// XML texts with one element of many attributes, as a damaged local file or a hostile policy
// may hold: read in time in proportion to their size (the complexity that Google Benchmark
// fits over the sizes is O(N) in the text's bytes), however many attributes the element has.
// The sizes reach those that once took seconds to minutes: one sub-item of 60,000 attributes,
// one policy item of 300,000.
#include <benchmark/benchmark.h>
#include <tinyxml.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "agent/param/fun_param.h"
#include "platform/platform_testing.h"
#include "plugin/localfile/local_policy_reader.h"
#include "text/text_convert.h"
#include "xml/xml_text.h"

namespace {

void Quiet(void*, const WCHAR*) {}

// ` a0="1" a1="1" ...`
std::string Attributes(int64_t count) {
  std::string text;
  for (int64_t i = 0; i < count; ++i) text += " a" + std::to_string(i) + "=\"1\"";
  return text;
}

// A local policy file of one DNS rule whose sub-item has `state.range(0)` more attributes.
void BM_LocalFileOfOneWideSubItem(benchmark::State& state) {
  SetDebugOutputListener(&Quiet, nullptr);
  const std::string text =
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\" "
      "?>\n<WhiteList>\n    <item WhiteListType=\"3\">\n        <subItem "
      "DnsName=\"d\"" +
      Attributes(state.range(0)) + " />\n    </item>\n</WhiteList>\n";
  char pattern[] = "/tmp/edr-bench-wide-XXXXXX";
  const int fd = mkstemp(pattern);
  if (fd < 0 || write(fd, text.data(), text.size()) != static_cast<ssize_t>(text.size())) {
    state.SkipWithError("the file cannot be written");
    return;
  }
  close(fd);
  WideString path;
  Utf8ToWide(pattern, &path);
  PolicyLists current;
  for (auto _ : state) benchmark::DoNotOptimize(ReadLocPlcXml(path, &current));
  std::remove(pattern);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_LocalFileOfOneWideSubItem)
    ->Arg(20)
    ->Arg(2000)
    ->Arg(60000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// A policy text whose one item has `state.range(0)` attributes, as edrhost reads a policy file.
void BM_PolicyTextOfOneWideItem(benchmark::State& state) {
  const std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<policy plcId=\"wide\">\n<list "
      "WhiteListType=\"0\" state=\"enabled\">\n<item Name=\"x.exe\"" +
      Attributes(state.range(0)) + "/>\n</list>\n</policy>\n";
  for (auto _ : state) {
    std::string error;
    FunParamPtr param(FunParam::FromXml(text, &error));
    benchmark::DoNotOptimize(param);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PolicyTextOfOneWideItem)
    ->Arg(20)
    ->Arg(2000)
    ->Arg(30000)
    ->Arg(300000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

// The plug-in's parse of a delivered policy's text for its plcId, the root of many attributes.
void BM_PolicyRootOfManyAttributes(benchmark::State& state) {
  const std::string text = "<policy plcId=\"wide\"" + Attributes(state.range(0)) +
                           "><list WhiteListType=\"0\" state=\"enabled\"><item Name=\"x\"/>"
                           "</list></policy>";
  for (auto _ : state) {
    TiXmlDocument document;
    benchmark::DoNotOptimize(
        ParseXmlRootStartTag(text.data(), text.size(), TIXML_ENCODING_UNKNOWN, &document));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(text.size()));
  state.SetComplexityN(static_cast<int64_t>(text.size()));
}
BENCHMARK(BM_PolicyRootOfManyAttributes)
    ->Arg(20)
    ->Arg(2000)
    ->Arg(60000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

}  // namespace
