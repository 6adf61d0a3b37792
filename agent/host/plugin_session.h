// One life of the whitelist plug-in inside edrhost, hosted by the reference host: what the
// plug-in sends back (log lines, notifications, hit reports) is printed.
#ifndef EDR_AGENT_HOST_PLUGIN_SESSION_H_
#define EDR_AGENT_HOST_PLUGIN_SESSION_H_

#include <memory>
#include <string>

#include "agent/host/host_output.h"
#include "agent/host/reference_host.h"
#include "agent/param/fun_param.h"
#include "interfaces/host_interfaces.h"

class PrintedEvents;

// The folder of the plug-in library at `plugin_path` (relative to the working folder), ending
// in '/': the folder of the local policy files.
std::string PluginFolderOf(const std::string& plugin_path);

class PluginSession {
 public:
  explicit PluginSession(HostOutput* output);
  // Close(), if it has not been.
  ~PluginSession();
  PluginSession(const PluginSession&) = delete;
  PluginSession& operator=(const PluginSession&) = delete;

  // False with a message when the library or its objects cannot be had.
  bool Load(const std::string& plugin_path, std::string* error);

  // Releases the plug-in object, which waits for a run still under way, then the library.
  void Close();

  int32_t SendCode(uint32_t code);
  // Delivers a policy parameter with the policy code and the next function index.
  int32_t SendPolicy(FunParam* policy);
  int SendHit(const std::string& plcId, const std::string& title, const std::string& text);
  // Waits until the plug-in's policy run has ended, or says on the standard error that it has
  // not within WaitForPluginRuns' limit and goes on.
  void WaitForRun();
  // Whether the plug-in has logged a line at the failure level (or above) so far.
  bool FailureLogged() const;
  // The plug-in's folder, ending in '/'.
  std::string PluginFolder() const;

 private:
  std::unique_ptr<PrintedEvents> events_;
  ReportingHostObject host_object_;
  std::unique_ptr<PluginLibrary> library_;
  IFunPlugin* plugin_ = nullptr;
  std::string plugin_path_;
  uint16_t next_fun_index_ = 1;
};

#endif  // EDR_AGENT_HOST_PLUGIN_SESSION_H_
