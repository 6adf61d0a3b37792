#include "plugin/localfile/local_policy_path.h"

#include "platform/win_api.h"

namespace {
const WCHAR kLocalPolicyFilePrefix[] = WIDE("TrustFile_");
const WCHAR kLocalPolicyFileExtension[] = WIDE(".xml");
const WCHAR kClosingMarkerEnding[] = WIDE(".closing");

bool EndsWith(const WideString& text, const WideString& ending) {
  return text.size() >= ending.size() &&
         text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}
}  // namespace

WideString LocalPolicyPathFor(const WideString& folder, const WideString& plcId) {
  return folder + kLocalPolicyFilePrefix + plcId + kLocalPolicyFileExtension;
}

WideString ClosingMarkerPathFor(const WideString& folder, const WideString& plcId) {
  return LocalPolicyPathFor(folder, plcId) + kClosingMarkerEnding;
}

std::vector<WideString> FindClosingMarkers(const WideString& folder) {
  std::vector<WideString> plcIds;
  const WideString prefix = kLocalPolicyFilePrefix;
  const WideString ending = WideString(kLocalPolicyFileExtension) + kClosingMarkerEnding;
  WIN32_FIND_DATAW found;
  const WideString pattern = folder + prefix + WIDE("*") + ending;
  HANDLE find = FindFirstFileW(pattern.c_str(), &found);
  if (find == INVALID_HANDLE_VALUE) return plcIds;
  do {
    // The system matches without regard to case; a marker is only what a close names so.
    const WideString name = found.cFileName;
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
        name.size() >= prefix.size() + ending.size() &&
        name.compare(0, prefix.size(), prefix) == 0 && EndsWith(name, ending)) {
      plcIds.push_back(name.substr(prefix.size(), name.size() - prefix.size() - ending.size()));
    }
  } while (FindNextFileW(find, &found));
  FindClose(find);
  return plcIds;
}
