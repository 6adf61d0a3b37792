// edrhost: the reference host of the whitelist plug-in. It loads the plug-in the way the
// agent's framework does and runs the steps of its command line in one life of the plug-in
// object, printing what the plug-in does.
#include <getopt.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "agent/host/dry_run.h"
#include "agent/host/exit_status.h"
#include "agent/host/glosses.h"
#include "agent/host/host_files.h"
#include "agent/host/host_output.h"
#include "agent/host/host_platform.h"
#include "agent/host/host_summary.h"
#include "agent/host/plugin_session.h"
#include "agent/host/store_view.h"
#include "agent/param/fun_param.h"
#include "interfaces/function_codes.h"
#include "platform/platform_host.h"
#include "text/text_convert.h"
#include "xml/xml_text.h"

namespace {

const char kUsage[] =
    "usage: edrhost [options] STEP...\n"
    "       edrhost [options] check FILE\n"
    "\n"
    "Hosts the whitelist plug-in as the agent's framework does and runs the steps in order,\n"
    "in one life of the plug-in object. Every log line the plug-in sends to its host, every\n"
    "list-update notification, every hit report and each step's result is printed, and a\n"
    "summary: rows per store table and, for every local policy file in the plug-in's\n"
    "folder, its rules per list, its path and SHA-256. The text form prints the summary\n"
    "after every step that changed the store or the local file, names the log levels, and\n"
    "adds an English \"means\" line under the plug-in's fixed Chinese lines; --json prints\n"
    "one summary, with the same facts, at the end.\n"
    "\n"
    "steps:\n"
    "  open                  function code 3\n"
    "  close                 function code 4: empties the lists, deletes the policy's rows\n"
    "                        and its local policy file, announces the change\n"
    "  policy FILE           delivers the policy XML file (function code 0x10040101)\n"
    "  apply FILE            open, policy FILE, and wait for the run to end (no close)\n"
    "  hit PLCID TITLE TEXT  sends a hit report through SendBlackAndWhiteLog\n"
    "  code N                any function code (decimal or 0x hexadecimal)\n"
    "  show [TABLE]          the store's rows, of every policy table or of one\n"
    "\n"
    "check FILE, alone on the line, is a dry run: the plug-in applies the policy in a scratch\n"
    "copy of the agent folder (its host, libraries, plug-in, and copies of the store and of\n"
    "the policy's local file), which is removed afterwards; the agent folder is only read.\n"
    "It prints the plug-in's failure lines, the policy step's result and a report: whether the\n"
    "plcId is accepted (or what to add when there is none), whether the local file was read,\n"
    "per list the rules received, kept and left out (each left-out rule with its reason),\n"
    "whether it counts as changed, the rules it adds and removes against the local file, the\n"
    "lists that a later list of the same kind takes the place of (with the rules not kept),\n"
    "and the notification it would send.\n"
    "\n"
    "options:\n"
    "  --plugin=PATH         the plug-in library (default: " EDR_HOST_DEFAULT_PLUGIN
    " beside\n"
    "                        edrhost)\n"
    "  --min-level=LEVEL     the lowest host log level shown: progress (0x20000), failure\n"
    "                        (0x80000) or a number (default 0: all)\n"
    "  --debug-output        also print the plug-in's debugger output\n"
    "  --json                one JSON object per line instead of text\n"
    "  --help                this text\n"
    "\n"
    "Options may stand anywhere; --plugin and --min-level also take their value as the next\n"
    "word. After \"--\" every word is a step or a step's argument (one that begins with '-').\n"
    "\n"
    "Files: the store library edrtelmStore.dll, the base library telmBase.dll and the store\n"
    "database WhiteList.dat lie beside edrhost; the local policy file TrustFile_<plcId>.xml\n"
    "lies beside the plug-in library.\n"
    "\n"
    "exit status: 0 when every step ran and the plug-in logged no failure; 2 for a usage error\n"
    "or an unknown step; 3 for a missing or malformed policy file; 4 when the plug-in cannot\n"
    "be loaded; 5 when the steps ran but the plug-in logged a failure (a line at 0x80000,\n"
    "counted even when --min-level hides it): something was not applied or not written;\n"
    "for check, 0 or 5 as an apply of the policy would end, and 6 when its scratch copy or\n"
    "the host run in it cannot be had, or the run failed for the scratch copy's own disk\n"
    "(full: free space in the temporary folder or set TMPDIR). A check ended by Ctrl+C, a\n"
    "signal or a reader that goes away (| head) removes its scratch copy first; the copies\n"
    "of checks that were killed outright are removed by the next check.\n";

struct Options {
  std::string plugin_path;
  uint32_t min_level = 0;
  bool json = false;
  bool debug_output = false;
  std::vector<std::string> steps;
};

bool ParseNumber(const std::string& text, uint32_t* value) {
  if (text.empty()) return false;
  char* end = nullptr;
  // 64 bits, so that a number beyond 32 is seen as such: `long` has 32 bits on Windows, and
  // strtoul would saturate at 0xFFFFFFFF there.
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, 0);
  if (*end != 0 || parsed > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(parsed);
  return true;
}

// What a file that the XML parser finds no document in holds instead, for the message: empty
// when it does begin like XML (a '<' after blanks and a byte-order mark), and the parser's
// own error says more.
std::string WhatInsteadOfXml(const std::string& bytes) {
  size_t at = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
  while (at < bytes.size() && std::strchr(" \t\r\n", bytes[at]) != nullptr) ++at;
  if (at == bytes.size()) {
    return bytes.empty() ? "it is empty" : "it holds only blanks";
  }
  if (bytes[at] == '<') return std::string();
  const auto head_end =
      bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 4096));
  if (std::find(bytes.begin(), head_end, '\0') != head_end) {
    return "it holds binary data, not XML";
  }
  const size_t line_end = bytes.find_first_of("\r\n", at);
  const std::string start = bytes.substr(
      at, std::min<size_t>((line_end == std::string::npos ? bytes.size() : line_end) - at, 40));

  return "it holds text that is not XML, beginning \"" + start + "\"";
}

void PrintDebugLine(void* context, const WCHAR* text) {
  static_cast<HostOutput*>(context)->Debug(WideToUtf8(text));
}

struct Step {
  std::string name;
  std::vector<std::string> arguments;
  FunParamPtr policy;  // policy, apply and check: the parameter built from the file, until sent
  std::string plcId;   // policy, apply and check: the root's plcId
  uint32_t code = 0;   // code
};

bool IsStepName(const std::string& word) {
  static const char* const kNames[] = {"open", "close", "policy", "apply",
                                       "hit",  "code",  "show",   "check"};
  for (const char* name : kNames) {
    if (word == name) return true;
  }
  return false;
}

// A step's usage, as --help gives it.
std::string StepUsage(const std::string& name) {
  static const std::pair<const char*, const char*> kUsages[] = {
      {"policy", "policy FILE"},       {"apply", "apply FILE"}, {"check", "check FILE"},
      {"hit", "hit PLCID TITLE TEXT"}, {"code", "code N"},      {"show", "show [TABLE]"}};
  for (const auto& usage : kUsages) {
    if (name == usage.first) return usage.second;
  }
  return name;
}

// Reads the whole command line first, so that a bad step or file stops before anything runs.
int ParseSteps(const std::vector<std::string>& words, std::vector<Step>* steps,
               HostOutput& output) {
  for (size_t i = 0; i < words.size(); ++i) {
    Step step;
    step.name = words[i];
    size_t needed = 0;
    if (step.name == "policy" || step.name == "apply" || step.name == "check" ||
        step.name == "code")
      needed = 1;
    else if (step.name == "hit")
      needed = 3;
    else if (step.name == "show")
      needed = (i + 1 < words.size() && !IsStepName(words[i + 1])) ? 1 : 0;
    else if (step.name != "open" && step.name != "close") {
      output.Error("unknown step '" + step.name + "' (see --help)");
      return kExitUsage;
    }
    if (i + needed >= words.size()) {
      output.Error("step '" + step.name + "' needs " + std::to_string(needed) +
                   (needed == 1 ? " argument" : " arguments") + ": " + StepUsage(step.name) +
                   " (see --help)");
      return kExitUsage;
    }
    const auto first = words.begin() + static_cast<std::ptrdiff_t>(i + 1);
    step.arguments.assign(first, first + static_cast<std::ptrdiff_t>(needed));
    i += needed;
    if (step.name == "show" && !step.arguments.empty() && !IsPolicyTableName(step.arguments[0])) {
      output.Error("no such policy table: " + step.arguments[0]);
      return kExitUsage;
    }
    if (step.name == "code" && !ParseNumber(step.arguments[0], &step.code)) {
      output.Error("not a function code: " + step.arguments[0]);
      return kExitUsage;
    }
    if (step.name == "policy" || step.name == "apply" || step.name == "check") {
      const std::string& file = step.arguments[0];
      std::string xml, error;
      if (!ReadWholeFile(file, &xml, &error)) {
        output.Error(
            std::string("cannot read the policy file ").append(file).append(": ").append(error));
        return kExitBadPolicy;
      }
      const std::string instead = WhatInsteadOfXml(xml);
      if (!instead.empty()) {
        output.Error(std::string("the policy file ")
                         .append(file)
                         .append(" is no policy: ")
                         .append(instead)
                         .append(" (a policy is an XML document; see docs/policy-and-files.md)"));
        return kExitBadPolicy;
      }
      step.policy.reset(FunParam::FromXml(std::move(xml), &error));
      if (!step.policy) {
        output.Error(std::string("the policy file ")
                         .append(file)
                         .append(" is not well-formed XML: ")
                         .append(error));
        return kExitBadPolicy;
      }
      step.plcId = WideToUtf8(step.policy->Param(WIDE("plcId")));
    }
    steps->push_back(std::move(step));
  }
  // A dry run has a plug-in of its own, in a copy of the agent folder: no life to share.
  for (const Step& step : *steps) {
    if (step.name == "check" && steps->size() > 1) {
      output.Error("check runs alone: edrhost [options] check FILE (see --help)");
      return kExitUsage;
    }
  }
  return kExitOk;
}

std::string Describe(const Step& step) {
  std::string text = step.name;
  for (const std::string& argument : step.arguments) text += " " + argument;
  return text;
}

// What the run leaves for the final summary.
struct RunOutcome {
  PolicyState policy;
  // The text form's last summary, after the last step, still tells how things are.
  bool summary_current = false;
  // The text form's look after the last step, when it was taken once that step's run had
  // ended: nothing has changed since, and the final summary tells it without looking again.
  Observation last_look;
  bool last_look_current = false;
};

RunOutcome RunSteps(std::vector<Step>& steps, PluginSession& session, HostOutput& output) {
  RunOutcome outcome;
  PolicyState& policy = outcome.policy;
  const std::string plugin_folder = session.PluginFolder();
  // The text form shows a summary after every step that changed the store or a local file.
  std::string last_state = output.json() ? std::string() : StateOf(Observe(plugin_folder));
  bool run_pending = false;  // a policy step's run, which may still be under way
  for (Step& step : steps) {
    output.Step(Describe(step));
    if (step.name == "open" || step.name == "close") {
      output.Result(step.name,
                    session.SendCode(step.name == "open" ? kFunCodeOpen : kFunCodeClose));
    } else if (step.name == "policy" || step.name == "apply") {
      if (step.name == "apply") output.Result("open", session.SendCode(kFunCodeOpen));
      const int32_t result = session.SendPolicy(step.policy.get());
      // The plug-in keeps nothing of the parameter: released now, while the run goes on on the
      // plug-in's worker, it costs the host nothing; at the end it would follow the plug-in's
      // release and wait for the allocator to merge the lists' many freed blocks.
      step.policy.reset();
      if (step.name == "apply") session.WaitForRun();
      output.Result("policy", result);
      if (result == 0) {
        policy.plcId = step.plcId;
        policy.delivered = true;
      }
    } else if (step.name == "hit") {
      const int result = session.SendHit(step.arguments[0], step.arguments[1], step.arguments[2]);
      output.Result("hit", result, GlossOfHitResult(result));
    } else if (step.name == "code") {
      output.Result("code", session.SendCode(step.code));
    } else if (step.name == "show") {
      session.WaitForRun();
      const std::string table = step.arguments.empty() ? "" : step.arguments[0];
      ShowTables(host_paths::Join(ExecutableFolder(), "WhiteList.dat"), table, &output);
    }
    if (output.json()) continue;
    outcome.summary_current = false;
    outcome.last_look_current = false;
    // A policy step does not wait for its run: what it changed is told once a later step has
    // waited for the run (apply, show, and close, which ends it), or at the end.
    if (step.name == "policy") run_pending = true;
    const bool waited = step.name == "apply" || step.name == "show" || step.name == "close";
    if (waited) {
      session.WaitForRun();
      run_pending = false;
    }
    if (run_pending) continue;
    Observation seen = Observe(plugin_folder);
    std::string state = StateOf(seen);
    if (state != last_state) {
      PrintSummary(policy, plugin_folder, seen, output);
      last_state = std::move(state);
      outcome.summary_current = true;
    } else if (waited) {
      outcome.last_look = std::move(seen);
      outcome.last_look_current = true;
    }
  }
  session.WaitForRun();
  return outcome;
}

// Reads the options into `options` (the words left are the steps). Gives kExitOk to go on, or
// the status to exit with; `help` is set when the usage was asked for and printed.
int ParseOptions(std::vector<std::string>& arguments, Options* options, bool* help) {
  std::vector<char*> words;
  words.reserve(arguments.size() + 1);
  for (std::string& argument : arguments) words.push_back(&argument[0]);
  words.push_back(nullptr);
  const int argc = static_cast<int>(arguments.size());
  char** const argv = words.data();
  // GNU forms: "--plugin PATH" or "--plugin=PATH", options anywhere, "--" before a step word
  // that begins with '-'. The messages are edrhost's own (opterr 0, ':' first).
  enum { kOptJson = 1000, kOptDebugOutput, kOptPlugin, kOptMinLevel };
  static const option kOptions[] = {{"help", no_argument, nullptr, 'h'},
                                    {"json", no_argument, nullptr, kOptJson},
                                    {"debug-output", no_argument, nullptr, kOptDebugOutput},
                                    {"plugin", required_argument, nullptr, kOptPlugin},
                                    {"min-level", required_argument, nullptr, kOptMinLevel},
                                    {nullptr, 0, nullptr, 0}};
  opterr = 0;
  for (int option; (option = getopt_long(argc, argv, ":h", kOptions, nullptr)) != -1;) {
    switch (option) {
      case 'h':
        std::cout << kUsage;
        *help = true;
        return kExitOk;
      case kOptJson:
        options->json = true;
        break;
      case kOptDebugOutput:
        options->debug_output = true;
        break;
      case kOptPlugin:
        options->plugin_path = optarg;
        if (options->plugin_path.empty()) {
          std::cerr << "edrhost: --plugin needs a value (see --help)\n";
          return kExitUsage;
        }
        break;
      case kOptMinLevel:
        if (!ParseLogLevel(optarg, &options->min_level)) {
          std::cerr << "edrhost: not a level: " << optarg
                    << " (progress, failure or a number; see --help)\n";
          return kExitUsage;
        }
        break;
      case ':':
        std::cerr << "edrhost: " << argv[optind - 1] << " needs a value (see --help)\n";
        return kExitUsage;
      default:
        std::cerr << "edrhost: unknown option " << argv[optind - 1] << " (see --help)\n";
        return kExitUsage;
    }
  }
  for (int i = optind; i < argc; ++i) options->steps.push_back(argv[i]);
  if (options->steps.empty()) {
    std::cerr << kUsage;
    return kExitUsage;
  }
  if (options->plugin_path.empty()) {
    options->plugin_path = host_paths::Join(ExecutableFolder(), EDR_HOST_DEFAULT_PLUGIN);
  }
  return kExitOk;
}

// One life of the plug-in: the steps in order, and the summary when the last one shown is not
// current. The exit status tells whether the plug-in could be loaded and logged a failure.
int RunSession(std::vector<Step>& steps, const Options& options, HostOutput& output) {
  int status = kExitOk;
  PolicyState policy;
  bool summary_current = false;
  std::string plugin_folder;
  Observation last;  // what the summary at the end tells
  {
    PluginSession session(&output);
    std::string error;
    if (!session.Load(options.plugin_path, &error)) {
      output.Error(error);
      status = kExitNoPlugin;
    } else {
      RunOutcome outcome = RunSteps(steps, session, output);
      policy = outcome.policy;
      summary_current = outcome.summary_current;
      plugin_folder = session.PluginFolder();
      // The release of the plug-in object and the unload free its lists and touch neither the
      // store nor the local files, so the last look is taken before them: once the lists' many
      // small blocks are freed, the next large allocation waits for the allocator to merge
      // them (milliseconds for a policy's lists, in the store's open).
      if (!summary_current) {
        last = outcome.last_look_current ? std::move(outcome.last_look) : Observe(plugin_folder);
      }
    }
    // The release and the unload may log as well: the status is read after them.
    session.Close();
    if (status == kExitOk && session.FailureLogged()) status = kExitPluginFailure;
  }
  if ((status == kExitOk || status == kExitPluginFailure) && !summary_current)
    PrintSummary(policy, plugin_folder, last, output);
  return status;
}

int RunCheck(const Step& step, const Options& options, HostOutput& output) {
  // A dry run that is interrupted, or whose reader has gone (`| head`), removes its scratch
  // copy first, and then ends as the signal would have ended it.
  host_platform::StopOnSignals();
  output.Step(Describe(step));
  DryRunRequest request;
  request.policy_file = step.arguments[0];
  request.policy = step.policy.get();
  request.plcId = step.plcId;
  request.plugin_path = options.plugin_path;
  request.debug_output = options.debug_output;
  const int status = RunDryRun(request, output);
  if (const int signal = host_platform::StopSignal(); signal != 0) {
    host_platform::EndLikeTheSignal(signal);
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  host_platform::UseUtf8Output();
  std::vector<std::string> arguments = host_platform::Utf8Arguments(argc, argv);
  Options options;
  bool help = false;
  int status = ParseOptions(arguments, &options, &help);
  if (status != kExitOk || help) return status;
  HostOutput output(options.json, options.min_level);
  std::vector<Step> steps;
  // The plug-in's local files are read, hashed and counted beside the policy files' reading
  // and building, which take as long: the steps' first look finds them known. Files are only
  // read, so a command line refused below has changed nothing.
  std::thread ahead;
  if (options.steps[0] != "check") {
    try {
      ahead = std::thread(LookAhead, PluginFolderOf(options.plugin_path));
    } catch (const std::system_error&) {
      // Without a second thread the steps look for themselves.
    }
  }
  status = ParseSteps(options.steps, &steps, output);
  if (ahead.joinable()) ahead.join();
  if (status != kExitOk) return status;
  if (steps[0].name == "check") return RunCheck(steps[0], options, output);
  if (options.debug_output) SetDebugOutputListener(&PrintDebugLine, &output);
  status = RunSession(steps, options, output);
  SetDebugOutputListener(nullptr, nullptr);
  return status;
}
