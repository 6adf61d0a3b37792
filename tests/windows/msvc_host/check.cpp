/*
 * Keeps the running case's name and one failure count for the whole process. A failing check
 * raises the count and prints its line, and the outcome goes back to the caller, which can then
 * stop early.
 */
#include "tests/windows/msvc_host/check.h"

#include "tests/windows/msvc_host/output.h"

namespace {
const char* g_case = "";
uint32_t g_failed = 0;
}  // namespace

// Stores the pointer alone, so the name must outlive the case; the failure count is not reset.
void BeginCase(const char* name) { g_case = name; }

const char* CurrentCase() { return g_case; }

bool Check(bool ok, const char* what) {
  if (!ok) {
    ++g_failed;
    Line().Text("FAIL ").Text(g_case).Text(": ").Text(what).Write();
  }
  return ok;
}

bool CheckEqual(uint32_t found, uint32_t wanted, const char* what) {
  if (found != wanted) {
    ++g_failed;
    Line()
        .Text("FAIL ")
        .Text(g_case)
        .Text(": ")
        .Text(what)
        .Text(" (found ")
        .Hex(found)
        .Text(", wanted ")
        .Hex(wanted)
        .Text(")")
        .Write();
  }
  return found == wanted;
}

uint32_t FailedChecks() { return g_failed; }
