/*
 * Works out the URL that the requests of a media go to, by cutting and joining strings.
 * RtspDescriptionBase picks the base, passing over header values that are not absolute, and
 * ResolveRtspControl applies one control value to such a base.
 */
#include "talkline/transport/rtsp_control_url.h"

namespace talkline {
namespace {

bool IsAbsolute(const std::string& url) {
  size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return false;
  for (size_t i = 0; i < sep; ++i) {
    char c = url[i];
    bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (i > 0 && ((c >= '0' && c <= '9') || c == '+' ||
                                                                              c == '-' || c == '.'));
    if (!ok) return false;
  }
  return true;
}

}  // namespace

std::string RtspDescriptionBase(const std::string* contentBase, const std::string* contentLocation,
                                const std::string& requestUrl) {
  if (contentBase && IsAbsolute(*contentBase)) return *contentBase;
  if (contentLocation && IsAbsolute(*contentLocation)) return *contentLocation;
  return requestUrl;
}

std::string ResolveRtspControl(const std::string& base, const std::string& control) {
  if (control.empty() || control == "*") return base;
  if (IsAbsolute(control)) return control;
  size_t authorityAt = base.find("://");
  // Steps over "://", whose slashes would otherwise be taken for the start of the path.
  authorityAt = authorityAt == std::string::npos ? 0 : authorityAt + 3;
  size_t pathAt = base.find('/', authorityAt);
  size_t queryAt = base.find_first_of("?#", authorityAt);
  if (pathAt != std::string::npos && queryAt != std::string::npos && queryAt < pathAt) pathAt = std::string::npos;
  if (control[0] == '/') {
    size_t end = pathAt != std::string::npos ? pathAt : (queryAt != std::string::npos ? queryAt : base.size());
    return base.substr(0, end) + control;
  }
  std::string stem = base.substr(0, queryAt != std::string::npos ? queryAt : base.size());
  if (stem.empty() || stem.back() != '/') stem += '/';
  return stem + control;
}

}  // namespace talkline
