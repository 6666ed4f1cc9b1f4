/*
 * Builds the session description of an RTP talk and writes it out. DescribeRtpTalk resolves the
 * target and fills the SdpSession, SdpText renders that struct as text, and WriteSdpFile stores
 * any text it is given. The steps share no state beyond what the caller passes from one to the
 * next.
 */
#include "tools/talkline-talk/sdp_file.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

#include "tools/common/std_stream.h"

namespace talkline_talk {
namespace {

std::string NumericHost(const sockaddr* address, socklen_t length) {
  char text[NI_MAXHOST] = {};
  // The numeric flag avoids a reverse name lookup; an empty result tells the callers that the
  // address could not be written.
  if (getnameinfo(address, length, text, sizeof text, nullptr, 0, NI_NUMERICHOST) != 0) return std::string();
  std::string host = text;
  // For example, "fe80::1%eth0" becomes "fe80::1".
  const size_t scope = host.find('%');  // SDP carries no IPv6 zone
  if (scope != std::string::npos) host.erase(scope);
  return host;
}

// The source address this machine would send from: a connected datagram
// socket's own address (connect sends nothing).
std::string OriginToward(const addrinfo* to) {
  const int fd = ::socket(to->ai_family, SOCK_DGRAM, 0);
  if (fd < 0) return std::string();
  std::string host;
  sockaddr_storage self{};
  socklen_t length = sizeof self;
  if (::connect(fd, to->ai_addr, to->ai_addrlen) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&self), &length) == 0) {
    host = NumericHost(reinterpret_cast<sockaddr*>(&self), length);
  }
  ::close(fd);
  return host;
}

}  // namespace

// Codec 0 is G.711, with option 0 for mu-law and any other option for A-law, under their fixed
// payload types 0 and 8. Every other codec value is described as G.726 under the dynamic type 96,
// where the option is the bits per sample. At 8000 samples a second, option 3 gives
// "G726-24/8000"; an option outside 2 to 5 counts as 4 and gives "G726-32/8000".
void RtpPayloadOf(int codec, int codecOption, int* payloadType, std::string* encoding) {
  if (codec == 0) {
    *payloadType = codecOption == 0 ? 0 : 8;
    *encoding = codecOption == 0 ? "PCMU/8000" : "PCMA/8000";
    return;
  }
  const int bits = codecOption >= 2 && codecOption <= 5 ? codecOption : 4;
  *payloadType = 96;
  *encoding = "G726-" + std::to_string(bits * 8) + "/8000";
}

bool DescribeRtpTalk(const TalkOptions& options, SdpSession* session, std::string* error) {
  addrinfo hints{};
  hints.ai_socktype = SOCK_DGRAM;
  addrinfo* found = nullptr;
  const std::string port = std::to_string(options.target.port);
  const int rc = getaddrinfo(options.target.host.c_str(), port.c_str(), &hints, &found);
  if (rc != 0 || found == nullptr) {
    *error = "cannot find an address for '" + options.target.host + "': " + gai_strerror(rc);
    return false;
  }
  // Only the first result is used, and the origin is worked out from the same entry, so both
  // addresses share one family. Both are copied into strings before the list is freed.
  session->destination = NumericHost(found->ai_addr, found->ai_addrlen);
  session->ipv6 = found->ai_family == AF_INET6;
  session->origin = OriginToward(found);
  freeaddrinfo(found);
  if (session->destination.empty()) {
    *error = "cannot write the address of '" + options.target.host + "'";
    return false;
  }
  // The origin is not essential: with no route toward the target, the destination stands in so
  // that the o= line still has an address.
  if (session->origin.empty()) session->origin = session->destination;
  session->port = options.target.port;
  session->sessionId = static_cast<uint64_t>(std::time(nullptr));
  RtpPayloadOf(options.codec, options.codecOption, &session->payloadType, &session->encoding);
  return true;
}

std::string SdpText(const SdpSession& s) {
  const std::string family = s.ipv6 ? "IP6" : "IP4";
  const std::string pt = std::to_string(s.payloadType);
  // Used twice in the o= line, as session id and as version.
  const std::string id = std::to_string(s.sessionId);
  return "v=0\r\n"
         "o=- " + id + " " + id + " IN " + family + " " + s.origin + "\r\n"
         "s=talkline-talk\r\n"
         "c=IN " + family + " " + s.destination + "\r\n"
         "t=0 0\r\n"
         "m=audio " + std::to_string(s.port) + " RTP/AVP " + pt + "\r\n"
         "a=rtpmap:" + pt + " " + s.encoding + "\r\n"
         "a=ptime:20\r\n"
         "a=sendonly\r\n";
}

bool WriteSdpFile(const std::string& path, const std::string& text, std::string* error) {
  std::FILE* f = camtalk_tools::OpenStream(path, "wb");
  if (f == nullptr) {
    *error = "cannot write " + camtalk_tools::StreamName(path, true) + ": " + std::strerror(errno);
    return false;
  }
  const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The close comes first in the condition so that it runs even after a short write. Buffered data
  // may reach the disk only at this point, so a full fwrite alone does not prove success.
  if (camtalk_tools::CloseStream(f) != 0 || !written) {
    *error = "cannot write " + camtalk_tools::StreamName(path, true) + ": " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace talkline_talk
