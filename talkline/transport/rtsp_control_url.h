// Where the requests of one media go: the a=control URLs of a description,
// resolved against its base (Content-Base, else Content-Location, else the
// URL that was described).
#pragma once

#include <string>

namespace talkline {

// The base of a DESCRIBE answer's URLs.
std::string RtspDescriptionBase(const std::string* contentBase, const std::string* contentLocation,
                                const std::string& requestUrl);

// Resolves one a=control value against base:
// - empty or "*": the base itself (the aggregate control);
// - an absolute URL (a scheme followed by "://"): as it stands;
// - a path from the root ("/x"): the base's scheme and host with that path;
// - anything else: appended to the base's path, with a '/' between them when
//   the base does not end in one. Cameras write "trackID=1" against a base
//   of "rtsp://cam/live" and mean "rtsp://cam/live/trackID=1", which is what
//   every RTSP client takes it for.
// The base's query, if any, is not carried into a relative result.
std::string ResolveRtspControl(const std::string& base, const std::string& control);

}  // namespace talkline
