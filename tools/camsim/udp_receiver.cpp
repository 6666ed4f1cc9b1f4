/*
 * Receives a talk's datagrams on one UDP socket, decodes them to 16-bit samples and appends these
 * to the WAV file. Run checks the headers and then takes one of two paths: a fixed-header payload
 * goes to Decode as it arrives, while an RTP one passes through TakeRtp and its RtpReorder to
 * DecodeInOrder, which also fills losses with silence. Both paths share the G.726 decoder, whose
 * state runs on from one datagram to the next, so Decode has to be called in talk order. Open must
 * have succeeded before Run, since it sets the configuration, the socket and the decoder's first
 * state.
 */
#include "tools/camsim/udp_receiver.h"

#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "talkline/transport/rtp_header.h"
#include "talkline/transport/udp_datagram.h"

namespace camsim {
namespace {

using Clock = std::chrono::steady_clock;

// Bits in one G.726 code word. 0 marks the G.711 codecs, and callers use `> 0` as the test for
// G.726.
int CodeBits(UdpCodec codec) {
  switch (codec) {
    case UdpCodec::G726_16: return 2;
    case UdpCodec::G726_24: return 3;
    case UdpCodec::G726_32: return 4;
    case UdpCodec::G726_40: return 5;
    default: return 0;
  }
}

// Silence in place of lost datagrams is inserted only for gaps up to this
// long; a longer jump of the timestamp is no loss of audio.
constexpr uint32_t kMaxGapSamples = 8000 * 10;

}  // namespace

uint8_t RtpPayloadTypeOf(UdpCodec codec) {
  switch (codec) {
    case UdpCodec::MuLaw: return talkline::kRtpPayloadPcmu;
    case UdpCodec::ALaw: return talkline::kRtpPayloadPcma;
    // The four G.726 rates share this type, so the header cannot tell them apart; the rate comes
    // from --codec.
    default: return talkline::kRtpPayloadG726;
  }
}

bool ParseUdpCodec(const std::string& text, UdpCodec* codec) {
  static const struct {
    const char* name;
    UdpCodec codec;
  } kNames[] = {{"mulaw", UdpCodec::MuLaw},     {"alaw", UdpCodec::ALaw},       {"g726-16", UdpCodec::G726_16},
                {"g726-24", UdpCodec::G726_24}, {"g726-32", UdpCodec::G726_32}, {"g726-40", UdpCodec::G726_40}};
  for (const auto& n : kNames) {
    if (text == n.name) {
      *codec = n.codec;
      return true;
    }
  }
  return false;
}

UdpReceiver::~UdpReceiver() {
  if (fd_ >= 0) ::close(fd_);
}

bool UdpReceiver::Open(const UdpConfig& config, std::string* error) {
  config_ = config;
  // Only G.726 carries state between samples; G.711 decodes each byte by itself and needs no
  // setup.
  if (CodeBits(config.codec) > 0) talkline::G726StateInit(&g726_, CodeBits(config.codec), config.msbFirst ? 1 : 0);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_DGRAM;
  hints.ai_flags = AI_PASSIVE;
  addrinfo* info = nullptr;
  const std::string port = std::to_string(config.listen.port);
  const int rc = getaddrinfo(config.listen.host.c_str(), port.c_str(), &hints, &info);
  if (rc != 0) {
    *error = "cannot resolve " + config.listen.host + ": " + gai_strerror(rc);
    return false;
  }
  std::string why = "no address";
  // The first address that can be bound is used. When none can, why holds the reason for the last
  // failure.
  for (addrinfo* a = info; a; a = a->ai_next) {
    const int fd = ::socket(a->ai_family, SOCK_DGRAM, 0);
    if (fd < 0) {
      why = std::strerror(errno);
      continue;
    }
    if (a->ai_family == AF_INET6) {
      // The IPv6 wildcard receives IPv4 as well.
      const int off = 0;
      ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
    }
    // Asks for a 1 MiB queue, so that datagrams arriving while the loop decodes or writes are less
    // likely to be dropped. The system may grant less, and the run goes on with what it gets.
    const int big = 1 << 20;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    if (::bind(fd, a->ai_addr, a->ai_addrlen) != 0) {
      why = std::strerror(errno);
      ::close(fd);
      continue;
    }
    port_ = BoundPort(fd);
    fd_ = fd;
    break;
  }
  freeaddrinfo(info);
  if (fd_ < 0) {
    *error = "cannot listen on " + FormatAddress(config.listen.host, config.listen.port) + ": " + why;
    return false;
  }
  return true;
}

size_t UdpReceiver::Decode(const uint8_t* payload, size_t size, WavWriter* wav) {
  const int bits = CodeBits(config_.codec);
  // G.711 has one sample per byte, so 800 bytes become 800 samples, or 0.1 s at 8 kHz.
  std::vector<int16_t> pcm(bits > 0 ? talkline::G726UnpackedSamples(size, bits) : size);
  if (bits > 0) {
    talkline::G726DecodeBuffer(pcm.data(), payload, size, &g726_);
  } else {
    DecodeG711(config_.codec == UdpCodec::MuLaw ? Law::MuLaw : Law::ALaw, payload, size, pcm.data());
  }
  // Counted before the write, so the total covers decoded audio whether or not it reached a file.
  samples_ += pcm.size();
  std::string error;
  if (wav && wav->IsOpen() && !pcm.empty() && !wav->Append(pcm.data(), pcm.size(), &error)) {
    std::fprintf(stderr, "camsim: %s\n", error.c_str());
  }
  // DecodeInOrder adds this count to the datagram's timestamp to learn where the next one should
  // begin.
  return pcm.size();
}

// Silence counts in samples_ as well as in silenceSamples_, so the decoded audio alone is the
// difference. The decoder's state is left as it was.
void UdpReceiver::AppendSilence(size_t samples, WavWriter* wav) {
  const std::vector<int16_t> zeros(samples, 0);
  samples_ += samples;
  silenceSamples_ += samples;
  std::string error;
  if (wav && wav->IsOpen() && samples > 0 && !wav->Append(zeros.data(), zeros.size(), &error)) {
    std::fprintf(stderr, "camsim: %s\n", error.c_str());
  }
}

void UdpReceiver::DecodeInOrder(std::vector<RtpInOrder>& ready, WavWriter* wav) {
  for (RtpInOrder& d : ready) {
    // Expected 1600 and got 3200: the gap is 1600 samples, 0.2 s. A timestamp behind the expected
    // one, say 1600 against 1760, wraps to 4294967136 and is rejected by the limit below.
    const uint32_t gap = d.timestamp - nextTimestamp_;  // modulo 2^32
    // Needs a loss as well as a jump: when a sender pauses without losing a datagram, no silence
    // is added.
    if (d.afterGap && gap > 0 && gap <= kMaxGapSamples) AppendSilence(gap, wav);
    nextTimestamp_ = d.timestamp + static_cast<uint32_t>(Decode(d.payload.data(), d.payload.size(), wav));
  }
  ready.clear();
}

// Ends the current stream, if there is one. Finish comes before the counts are read, because it
// can still give up gaps as lost. The reset makes a second call do nothing, so the counts are
// added to ended_ once.
void UdpReceiver::FinishRtpStream(WavWriter* wav) {
  if (!stream_) return;
  std::vector<RtpInOrder> ready;
  stream_->Finish(&ready);
  DecodeInOrder(ready, wav);
  const RtpCounts& c = stream_->Counts();
  ended_.received += c.received;
  ended_.lost += c.lost;
  ended_.duplicated += c.duplicated;
  ended_.reordered += c.reordered;
  ended_.late += c.late;
  stream_.reset();
}

void UdpReceiver::TakeRtp(uint32_t ssrc, uint16_t sequence, uint32_t timestamp, const uint8_t* payload,
                          size_t size, WavWriter* wav) {
  if (!stream_ || ssrc != ssrc_) {
    // A new talk: its own sequence space and a decoder from its reset state.
    FinishRtpStream(wav);
    stream_ = std::make_unique<RtpReorder>();
    ssrc_ = ssrc;
    // Makes the first datagram's gap 0, whatever timestamp the sender starts from.
    nextTimestamp_ = timestamp;
    ++streams_;
    if (CodeBits(config_.codec) > 0) talkline::G726StateInit(&g726_, CodeBits(config_.codec), config_.msbFirst ? 1 : 0);
  }
  std::vector<RtpInOrder> ready;
  stream_->Take(sequence, timestamp, payload, size, &ready);
  DecodeInOrder(ready, wav);
}

constexpr auto kOnceQuiet = std::chrono::seconds(2);

void UdpReceiver::Run(const std::atomic<bool>& stop, Clock::time_point deadline, WavWriter* wav, Summary* summary) {
  // Larger than an ordinary UDP payload can be, so recv does not cut a datagram short.
  std::vector<uint8_t> buffer(65536);
  uint64_t datagrams = 0, badHeaders = 0, payloadBytes = 0;
  Clock::time_point first{}, last{};
  while (!stop.load() && Clock::now() < deadline) {
    // A talk sends a datagram every 100 ms: 2 s without one after the first
    // means it has ended.
    if (config_.once && datagrams > 0 && Clock::now() - last >= kOnceQuiet) break;
    pollfd p{fd_, POLLIN, 0};
    // The 50 ms limit lets the loop look at stop, the deadline and the --once silence even when
    // nothing arrives. A poll interrupted by a signal also ends up here.
    if (::poll(&p, 1, 50) <= 0) continue;
    const ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
    if (n < 0) continue;
    const auto now = Clock::now();
    if (datagrams == 0) first = now;
    last = now;
    // Counted before the header is checked: a datagram with a bad header appears in both totals,
    // and it also starts or extends the --once wait.
    ++datagrams;
    const size_t size = static_cast<size_t>(n);
    if (config_.rtp) {
      talkline::RtpHeaderFields h;
      // The payload type has to be the codec's own; for G.726 the dynamic range 96 to 127 is
      // accepted too, where RTP leaves the meaning to agreement between the two sides.
      if (talkline::ParseRtpHeader(buffer.data(), size, &h) != talkline::RtpParse::Ok ||
          !(h.payloadType == RtpPayloadTypeOf(config_.codec) ||
            (CodeBits(config_.codec) > 0 && h.payloadType >= 96 && h.payloadType <= 127))) {
        ++badHeaders;
        continue;
      }
      payloadBytes += size - talkline::kRtpHeaderSize;
      TakeRtp(h.ssrc, h.sequence, h.timestamp, buffer.data() + talkline::kRtpHeaderSize,
              size - talkline::kRtpHeaderSize, wav);
      continue;
    }
    // The size test comes first, so memcmp does not compare bytes left over from an earlier,
    // longer datagram.
    if (size < talkline::kUdpHeaderSize ||
        std::memcmp(buffer.data(), talkline::kUdpHeader, talkline::kUdpHeaderSize) != 0) {
      ++badHeaders;
      continue;
    }
    payloadBytes += size - talkline::kUdpHeaderSize;
    Decode(buffer.data() + talkline::kUdpHeaderSize, size - talkline::kUdpHeaderSize, wav);
  }
  // Must come before the totals are written: the last stream's held datagrams are decoded here,
  // and its counts reach ended_ only now. Without --rtp there is no stream and it returns at once.
  FinishRtpStream(wav);
  summary->bodyBytes += payloadBytes;
  // The span from first to last datagram: eleven of them 100 ms apart give 1.00 s, a single one 0.
  summary->seconds += datagrams > 1 ? std::chrono::duration<double>(last - first).count() : 0.0;
  char extra[160];
  std::snprintf(extra, sizeof extra, "datagrams=%llu bad_headers=%llu samples=%llu",
                static_cast<unsigned long long>(datagrams), static_cast<unsigned long long>(badHeaders),
                static_cast<unsigned long long>(samples_));
  if (!summary->extra.empty()) summary->extra += " ";
  summary->extra += extra;
  if (config_.rtp) {
    std::snprintf(extra, sizeof extra, " streams=%llu lost=%llu duplicated=%llu reordered=%llu late=%llu silence=%llu",
                  static_cast<unsigned long long>(streams_), static_cast<unsigned long long>(ended_.lost),
                  static_cast<unsigned long long>(ended_.duplicated),
                  static_cast<unsigned long long>(ended_.reordered), static_cast<unsigned long long>(ended_.late),
                  static_cast<unsigned long long>(silenceSamples_));
    summary->extra += extra;
  }
}

}  // namespace camsim
