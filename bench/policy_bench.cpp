// The costs of a policy run, by stage, for policies of growing size: change detection, the
// local policy file written and read back, its text printed alone, and the store write
// through the real store library in a temporary agent folder.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "agent/param/fun_param.h"
#include "bench/policy_gen.h"
#include "platform/platform_testing.h"
#include "plugin/change/change_detection.h"
#include "plugin/localfile/local_policy_printer.h"
#include "plugin/localfile/local_policy_reader.h"
#include "plugin/localfile/local_policy_writer.h"
#include "plugin/policy/policy_intake.h"
#include "plugin/store/policy_tables.h"
#include "tests/support/policy_table_write.h"
#include "text/text_convert.h"

namespace {

// A policy of `rules` rules per list, every rule distinct.
void FillPolicy(PolicyLists* lists, int rules) {
  ForEachList(*lists, [&](int index, auto& list) {
    for (int i = 0; i < rules; ++i) {
      auto item = NewItem<typename std::decay_t<decltype(list)>::value_type::element_type>();
      const WideString value = FormatWide(WIDE("rule-%d-%d.example"), index, i);
      const RecordLayout& layout = std::decay_t<decltype(*item)>::Layout();
      for (size_t f = 0; f < layout.field_count; ++f) {
        const FieldSpec& field = layout.fields[f];
        CopyWideToField(value.substr(0, field.width - 1), FieldOf(item.get(), field), field.width);
      }
      CopyWideToField(WIDE("bench"), item->PolicyId);
      list.push_back(std::move(item));
    }
  });
}

void Quiet(void*, const WCHAR*) {}

struct TempFolder {
  TempFolder() {
    char pattern[] = "/tmp/edr-bench-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempFolder() { std::system(("rm -rf " + path).c_str()); }
  std::string path;
};

void BM_DetectPolicyChange(benchmark::State& state) {
  SetDebugOutputListener(&Quiet, nullptr);
  PolicyLists current, received;
  FillPolicy(&current, static_cast<int>(state.range(0)));
  FillPolicy(&received, static_cast<int>(state.range(0)));
  ChangeFlags flags;
  for (auto _ : state) benchmark::DoNotOptimize(DetectPolicyChange(current, received, &flags));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
}
BENCHMARK(BM_DetectPolicyChange)->Arg(10)->Arg(100)->Arg(500);

// The same rules received in reverse order: every record is hashed and looked up.
void BM_DetectPolicyChangeReordered(benchmark::State& state) {
  SetDebugOutputListener(&Quiet, nullptr);
  PolicyLists current, received;
  FillPolicy(&current, static_cast<int>(state.range(0)));
  FillPolicy(&received, static_cast<int>(state.range(0)));
  ForEachList(received, [](int, auto& list) { std::reverse(list.begin(), list.end()); });
  ChangeFlags flags;
  for (auto _ : state) benchmark::DoNotOptimize(DetectPolicyChange(current, received, &flags));
  state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
}
BENCHMARK(BM_DetectPolicyChangeReordered)->Arg(100)->Arg(10000);

void BM_LocalPolicyFileWriteAndRead(benchmark::State& state) {
  SetDebugOutputListener(&Quiet, nullptr);
  TempFolder folder;
  const WideString path = BytesToWide(folder.path + "/TrustFile_bench.xml", CP_UTF8);
  PolicyLists lists;
  FillPolicy(&lists, static_cast<int>(state.range(0)));
  for (auto _ : state) {
    WriteLocPlcXml(lists, path);
    PolicyLists read_back;
    ReadLocPlcXml(path, &read_back);
    benchmark::DoNotOptimize(read_back);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
}
BENCHMARK(BM_LocalPolicyFileWriteAndRead)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The local file's text printed alone, into a sink that keeps nothing: what staging the file
// costs besides its write.
void BM_LocalPolicyPrint(benchmark::State& state) {
  PolicyLists lists;
  FillPolicy(&lists, static_cast<int>(state.range(0)));
  int64_t bytes = 0;
  for (auto _ : state) {
    PrintPolicyText(lists, [&](const char*, size_t size) {
      bytes += static_cast<int64_t>(size);
      return true;
    });
  }
  state.SetBytesProcessed(bytes);
  state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
}
BENCHMARK(BM_LocalPolicyPrint)->Arg(100)->Arg(1250)->Unit(benchmark::kMillisecond);

void BM_StoreWriteAndClear(benchmark::State& state) {
  SetDebugOutputListener(&Quiet, nullptr);
  TempFolder folder;
  std::system(("cp " EDR_STORE_LIBRARY_PATH " " + folder.path + "/edrtelmStore.dll").c_str());
  SetExecutablePathForTesting(BytesToWide(folder.path + "/agent", CP_UTF8).c_str());
  PolicyLists lists;
  FillPolicy(&lists, static_cast<int>(state.range(0)));
  int64_t counter = 0;
  for (auto _ : state) {
    if (WritePolicyTablesForTest(lists, 1, 1, &counter) == 0) state.SkipWithError("write failed");
    if (ClearTableData(WIDE("bench")) == 0) state.SkipWithError("clear failed");
  }
  SetExecutablePathForTesting(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0) * 8);
}
BENCHMARK(BM_StoreWriteAndClear)->Arg(10)->Arg(100)->Unit(benchmark::kMillisecond);

// The store statements of a first apply of `rules` mixed rules (the apply benchmark's
// policy), ids read from an empty store as the worker reads them.
void BM_BuildStoreStatements(benchmark::State& state) {
  SetDebugOutputListener(&Quiet, nullptr);
  TempFolder folder;
  std::system(("cp " EDR_STORE_LIBRARY_PATH " " + folder.path + "/edrtelmStore.dll").c_str());
  SetExecutablePathForTesting(BytesToWide(folder.path + "/agent", CP_UTF8).c_str());
  edr_bench::PolicyShape shape;
  edr_bench::ShapeFromLabel(std::to_string(state.range(0)), &shape);
  PolicyLists lists;
  edr_bench::PolicyRecords(shape, edr_bench::Variant::kOriginal, &lists);
  for (auto _ : state) {
    SqlStatements statements;
    int64_t counter = 0;
    BuildPolicyTableStatements(lists, 1, 1, &statements, &counter);
    if (statements.size() != static_cast<size_t>(shape.total()) + 8) {
      state.SkipWithError("statements missing");
    }
    benchmark::DoNotOptimize(statements.data());
  }
  SetExecutablePathForTesting(nullptr);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_BuildStoreStatements)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The intake of a delivered policy of `rules` process rules, white and black, each with every
// attribute given.
void BM_PolicyIntake(benchmark::State& state) {
  SetDebugOutputListener(&Quiet, nullptr);
  std::string xml =
      "<policy plcId=\"bench\"><list WhiteListType=\"0\" BlackListType=\"0\" "
      "state=\"enabled\">";
  for (int64_t i = 0; i < state.range(0); ++i) {
    xml += "<item";
    for (size_t f = 0; f < ProcessBlackItem::Layout().field_count; ++f) {
      xml += std::string(" ") + ProcessBlackItem::Layout().fields[f].name + "=\"value-" +
             std::to_string(i) + "\"";
    }
    xml += ">alarm text</item>";
  }
  xml += "</list></policy>";
  std::string error;
  FunParamPtr param(FunParam::FromXml(xml, &error));
  param->SetFunIndex(1);
  WideString plcId;
  uint16_t index = 0;
  PolicyLists received;
  for (auto _ : state) {
    const Status read = ReadPolicyParam(param.get(), PolicyIntakeTarget{&plcId, &index, &received});
    benchmark::DoNotOptimize(read);
    benchmark::DoNotOptimize(received);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0) * 2);
}
BENCHMARK(BM_PolicyIntake)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
