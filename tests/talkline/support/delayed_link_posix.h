// A network link with a real delay, for talks across it: two private
// network namespaces joined by a tap device in each, a VDE hub on the near
// tap and a wirefilter between the hub and the far tap that holds every
// frame for half the round trip in each direction (this kernel has no
// netem). The calling thread moves into the near namespace, so the library
// under test and every thread it starts talk from there; programs run in the
// far one through FarCommand. Every address is one of the two namespaces';
// nothing leaves the machine. Needs root, ip, nsenter, vde_switch and
// wirefilter; Open says why when it cannot.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace talkline_test {

class DelayedLink {
 public:
  static constexpr const char* kNearAddress = "10.201.0.1";
  static constexpr const char* kFarAddress = "10.201.0.2";
  // An address on the link that nobody holds: frames to it cross the link
  // and are dropped there, as by a camera that never answers.
  static constexpr const char* kSilentAddress = "10.201.0.3";

  DelayedLink() = default;
  ~DelayedLink();  // ends the link's programs, and the thread goes back to its own namespace
  DelayedLink(const DelayedLink&) = delete;
  DelayedLink& operator=(const DelayedLink&) = delete;

  // Builds the link with the given round trip and waits until a TCP
  // connect crosses it. False with the reason in *why.
  bool Open(int roundTripMs, std::string* why);

  // argv that runs argv in the far namespace.
  std::vector<std::string> FarCommand(const std::vector<std::string>& argv) const;

  // The round trip of one TCP connect attempt across the link, in ms, as
  // measured after Open.
  double MeasuredRoundTripMs() const { return measuredRoundTripMs_; }

 private:
  bool Run(const std::vector<std::string>& argv, bool far, std::string* why);
  pid_t Spawn(const std::vector<std::string>& argv, bool far, int stdinFd, const std::string& log);
  bool WaitConnectRefused(int timeoutMs, double* roundTripMs);

  int savedNs_ = -1;     // the calling thread's namespace before Open
  bool moved_ = false;
  pid_t farHolder_ = -1;  // a child sitting in the far namespace
  int farHolderPipe_ = -1;
  int feedPipe_ = -1;     // stdin of the hub and the filter: they end when it closes
  pid_t hub_ = -1;
  pid_t filter_ = -1;
  std::string dir_;
  std::string farNs_;
  double measuredRoundTripMs_ = 0;
};

}  // namespace talkline_test
