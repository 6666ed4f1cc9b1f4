// The ALSA backend. A capture buffer is a ring of the requested size that a
// reader thread fills from the capture PCM (8000 Hz, 16-bit, two channels,
// interleaved; ALSA's plug layer converts where the hardware differs). The
// read position is where the reader has written up to, published with
// release order, so the bytes behind it are complete when the engine locks
// them; Unlock publishes where the engine is done, and the reader never
// writes past it (a consumer a whole ring behind loses the newest audio, as
// an overrun, rather than reading bytes being overwritten).
#include "talkline/platform/alsa_backend.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <cstdarg>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "talkline/platform/notice.h"
#include "talkline/platform/system_audio.h"
#include "talkline/platform/utf16_text.h"

namespace talkline {
namespace {

constexpr const char* kDefaultPcm = "default";
constexpr uint32_t kFrameBytes = 4;
constexpr unsigned kRate = 8000;

// ALSA prints its own diagnostics to standard error; route them to the
// debug line instead.
void QuietAlsaErrors(const char* file, int line, const char* function, int err, const char* fmt, ...) {
  char text[256];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);
  DebugLine("ALSA %s:%d %s: %s%s%s\n", file, line, function, text, err ? ": " : "", err ? snd_strerror(err) : "");
}

void InstallQuietErrors() {
  static std::once_flag once;
  std::call_once(once, [] { snd_lib_error_set_handler(QuietAlsaErrors); });
}

bool ContainsNoCase(const std::string& text, const char* word) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  return lower.find(word) != std::string::npos;
}

// Cards in the order ALSA numbers them.
std::vector<int> Cards() {
  std::vector<int> cards;
  int card = -1;
  while (snd_card_next(&card) == 0 && card >= 0) cards.push_back(card);
  return cards;
}

class AlsaBuffer : public CaptureBuffer {
 public:
  AlsaBuffer(snd_pcm_t* pcm, uint32_t bytes, const CaptureFormat& format)
      : pcm_(pcm), ring_(bytes), format_(format) {}
  ~AlsaBuffer() override { Stop(); }

  AudioResult GetFormat(CaptureFormat* format) override {
    if (!format) return kAudioErrInvalidParam;
    *format = format_;
    return kAudioOk;
  }

  AudioResult SetNotificationPositions(const uint32_t* offsets, int count) override {
    return CheckRingNotifications(offsets, count, static_cast<uint32_t>(ring_.size()));
  }

  AudioResult Start() override {
    if (reader_.joinable()) return kAudioOk;
    int err = snd_pcm_prepare(pcm_);
    if (err < 0) return MapAlsaError(err);
    err = snd_pcm_start(pcm_);
    if (err < 0) return MapAlsaError(err);
    stop_.store(false);
    lost_.store(false);
    try {
      reader_ = std::thread([this] { ReadLoop(); });
    } catch (const std::exception&) {
      snd_pcm_drop(pcm_);
      return kAudioErrOutOfMemory;
    }
    return kAudioOk;
  }

  AudioResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
    if (lost_.load(std::memory_order_acquire)) return kAudioErrNoDriver;
    const uint32_t pos = writePos_.load(std::memory_order_acquire);
    if (capture) *capture = pos;
    if (read) *read = pos;
    return kAudioOk;
  }

  AudioResult Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
                   uint32_t* size2) override {
    return LockRingRange(ring_.data(), static_cast<uint32_t>(ring_.size()), offset, bytes, region1, size1, region2,
                         size2);
  }

  AudioResult Unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) override {
    const size_t size = ring_.size();
    const uint8_t* base = ring_.data();
    const uint8_t* last = region2 ? static_cast<const uint8_t*>(region2) : static_cast<const uint8_t*>(region1);
    const uint32_t lastSize = region2 ? size2 : size1;
    if (!last || last < base || last > base + size) return kAudioErrInvalidParam;
    const size_t end = (static_cast<size_t>(last - base) + lastSize) % size;
    released_.store(static_cast<uint32_t>(end), std::memory_order_release);
    return kAudioOk;
  }

  uint32_t Overruns() const override { return overruns_.load(std::memory_order_relaxed); }

  AudioResult Stop() override {
    if (!reader_.joinable()) return kAudioOk;
    stop_.store(true);
    reader_.join();
    snd_pcm_drop(pcm_);
    return kAudioOk;
  }

 private:
  void CountOverrun() { overruns_.fetch_add(1, std::memory_order_relaxed); }

  void ReadLoop() {
    using Clock = std::chrono::steady_clock;
    int16_t scratch[2 * 256];
    const uint32_t size = static_cast<uint32_t>(ring_.size());
    uint32_t pos = 0;
    // A device may deliver faster than real time (ALSA's null PCM) or in
    // bursts: frames beyond real time and a slack of kAheadFrames are
    // dropped and counted, and the loop waits instead of spinning.
    constexpr uint64_t kAheadFrames = kRate / 5;  // 200 ms
    const Clock::time_point start = Clock::now();
    uint64_t taken = 0;  // frames that went into the ring or were meant to
    while (!stop_.load(std::memory_order_relaxed)) {
      const uint64_t due =
          static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count()) *
              kRate / 1000000u +
          kAheadFrames;
      int ready = snd_pcm_wait(pcm_, 100);
      if (ready == 0) continue;  // timeout: look at the stop flag again
      // What the device does not write stays silence, never stale bytes: a
      // plugin may report frames it never filled in.
      std::memset(scratch, 0, sizeof scratch);
      snd_pcm_sframes_t frames = snd_pcm_readi(pcm_, scratch, 256);
      if (frames == -EAGAIN) continue;
      if (frames < 0) {
        // Overrun or suspend: recover and go on; anything else loses the device.
        if (frames == -EPIPE) CountOverrun();
        int err = snd_pcm_recover(pcm_, static_cast<int>(frames), 1);
        if (err == 0) err = snd_pcm_start(pcm_);
        if (err < 0 && err != -EBADFD) {
          DebugLine("ALSA capture lost: %s\n", snd_strerror(static_cast<int>(frames)));
          lost_.store(true, std::memory_order_release);
          return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        continue;
      }
      if (frames > 256) frames = 256;  // never more than the read could hold
      if (taken + static_cast<uint64_t>(frames) > due) {
        // Ahead of real time: keep what is due, drop the rest, and wait for
        // the clock to catch up.
        const uint64_t keep = due > taken ? due - taken : 0;
        if (keep < static_cast<uint64_t>(frames)) {
          CountOverrun();
          frames = static_cast<snd_pcm_sframes_t>(keep);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      taken += static_cast<uint64_t>(frames);
      const uint8_t* in = reinterpret_cast<const uint8_t*>(scratch);
      uint32_t left = static_cast<uint32_t>(frames) * kFrameBytes;
      // Room up to what the engine has not yet given back, one frame short
      // of it so that a full ring is told from an empty one.
      const uint32_t released = released_.load(std::memory_order_acquire);
      const uint32_t used = (pos + size - released) % size;
      const uint32_t room = size - kFrameBytes - used;
      if (left > room) {
        left = room;
        CountOverrun();
      }
      while (left > 0) {
        const uint32_t n = std::min(left, size - pos);
        std::memcpy(ring_.data() + pos, in, n);
        in += n;
        left -= n;
        pos = (pos + n) % size;
      }
      writePos_.store(pos, std::memory_order_release);
    }
  }

  snd_pcm_t* pcm_;
  std::vector<uint8_t> ring_;
  CaptureFormat format_;
  std::thread reader_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> lost_{false};
  std::atomic<uint32_t> writePos_{0};
  std::atomic<uint32_t> released_{0};
  std::atomic<uint32_t> overruns_{0};
};

// The capture PCMs this library holds open, by name. A device that one of
// our own captures holds counts as present: the driver check during a talk
// does not open it a second time (a hardware PCM would answer "busy").
std::mutex g_openLock;
std::map<std::string, int> g_openPcms;

void NoteOpen(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_openLock);
  ++g_openPcms[name];
}
void NoteClosed(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_openLock);
  auto it = g_openPcms.find(name);
  if (it != g_openPcms.end() && --it->second <= 0) g_openPcms.erase(it);
}
bool HeldByUs(const std::string& name) {
  std::lock_guard<std::mutex> hold(g_openLock);
  return g_openPcms.count(name) != 0;
}

int OpenCapturePcm(const std::string& name, snd_pcm_t** pcm) {
  int err = snd_pcm_open(pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err == 0) NoteOpen(name);
  return err;
}

class AlsaDevice : public CaptureDevice {
 public:
  // pcm may be null: it is then opened when a buffer is made.
  AlsaDevice(std::string name, snd_pcm_t* pcm) : name_(std::move(name)), pcm_(pcm) {}
  ~AlsaDevice() override {
    if (!pcm_) return;
    snd_pcm_close(pcm_);
    NoteClosed(name_);
  }

  AudioResult GetCaps(CaptureCaps* caps) override { return StereoCaptureCaps(caps); }

  AudioResult CreateCaptureBuffer(uint32_t bufferBytes, const CaptureFormat& format,
                                  std::unique_ptr<CaptureBuffer>* buffer) override {
    if (!buffer) return kAudioErrInvalidParam;
    if (!StereoCaptureRequestOk(bufferBytes, format)) return kAudioErrInvalidParam;
    if (!pcm_) {
      int opened = OpenCapturePcm(name_, &pcm_);
      if (opened < 0) {
        pcm_ = nullptr;
        return MapAlsaError(opened);
      }
    }
    int err = Configure();
    if (err < 0) return MapAlsaError(err);
    try {
      *buffer = std::make_unique<AlsaBuffer>(pcm_, bufferBytes, format);
    } catch (const std::bad_alloc&) {
      return kAudioErrOutOfMemory;
    }
    return kAudioOk;
  }

 private:
  // 8000 Hz, S16_LE, 2 channels, interleaved; periods of 20 ms in about
  // 200 ms of device buffer.
  int Configure() {
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    int err = snd_pcm_hw_params_any(pcm_, hw);
    if (err < 0) return err;
    if ((err = snd_pcm_hw_params_set_rate_resample(pcm_, hw, 1)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_access(pcm_, hw, SND_PCM_ACCESS_RW_INTERLEAVED)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_format(pcm_, hw, SND_PCM_FORMAT_S16_LE)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_channels(pcm_, hw, 2)) < 0) return err;
    if ((err = snd_pcm_hw_params_set_rate(pcm_, hw, kRate, 0)) < 0) return err;
    unsigned period = 20000, bufferTime = 200000;
    int dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm_, hw, &period, &dir);
    dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm_, hw, &bufferTime, &dir);
    if ((err = snd_pcm_hw_params(pcm_, hw)) < 0) return err;
    return 0;
  }

  const std::string name_;
  snd_pcm_t* pcm_;
};

class AlsaBackend : public AudioBackend {
 public:
  explicit AlsaBackend(std::string pinned) : pinned_(std::move(pinned)) {}

  uint32_t WaveInDeviceCount() override { return static_cast<uint32_t>(Cards().size()); }

  AudioResult RecordingLineFirstSource(uint32_t device, RecordingLineSource* source) override {
    if (!source) return kAudioErrInvalidParam;
    std::vector<int> cards = Cards();
    if (device >= cards.size()) return kAudioErrInvalidParam;
    const int card = cards[device];
    char* cardName = nullptr;
    if (snd_card_get_name(card, &cardName) < 0 || !cardName) return kAudioErrNoDriver;
    std::u16string product = Utf8To16(cardName);
    std::free(cardName);

    snd_mixer_t* mixer = nullptr;
    if (snd_mixer_open(&mixer, 0) < 0) return kAudioErrNoDriver;
    const std::string ctl = "hw:" + std::to_string(card);
    AudioResult result = kAudioErrNoDriver;  // no capture control: no source 0
    if (snd_mixer_attach(mixer, ctl.c_str()) == 0 && snd_mixer_selem_register(mixer, nullptr, nullptr) == 0 &&
        snd_mixer_load(mixer) == 0) {
      for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
        if (!snd_mixer_selem_has_capture_volume(e) && !snd_mixer_selem_has_capture_switch(e)) continue;
        const std::string name = snd_mixer_selem_get_name(e);
        *source = RecordingLineSource{};
        source->componentType = ContainsNoCase(name, "mic")    ? kLineSrcMicrophone
                                : ContainsNoCase(name, "line") ? kLineSrcLine
                                                               : kLineSrcUndefined;
        const size_t n = std::min<size_t>(product.size(), kProductNameUnits - 1);
        std::copy(product.begin(), product.begin() + static_cast<long>(n), source->productName);
        result = kAudioOk;
        break;
      }
    }
    snd_mixer_close(mixer);
    return result;
  }

  AudioResult EnumerateCaptureDevices(CaptureDeviceCallback callback, void* context) override {
    if (!callback) return kAudioErrInvalidParam;
    std::vector<AlsaCaptureSource> found;
    if (pinned_.empty())
      found = ListAlsaCaptureDevices();
    else
      found.push_back(AlsaCaptureSource{pinned_, pinned_});
    std::vector<std::pair<DeviceId, std::u16string>> entries;
    {
      std::lock_guard<std::mutex> hold(lock_);
      for (const AlsaCaptureSource& s : found) {
        DeviceId id = DeviceIdFromName(s.pcm);
        names_[Key(id)] = s.pcm;
        entries.emplace_back(id, Utf8To16(s.description));
      }
    }
    if (!callback(nullptr, u"Primary Sound Capture Driver", u"", context)) return kAudioOk;
    for (const auto& entry : entries)
      if (!callback(&entry.first, entry.second.c_str(), u"alsa", context)) break;
    return kAudioOk;
  }

  AudioResult CreateCaptureDevice(const DeviceId& id, std::unique_ptr<CaptureDevice>* device) override {
    if (!device) return kAudioErrInvalidParam;
    InstallQuietErrors();
    std::string name;
    if (id.IsZero()) {
      name = pinned_.empty() ? kDefaultPcm : pinned_;
    } else if (!Lookup(id, &name)) {
      EnumerateCaptureDevices([](const DeviceId*, const char16_t*, const char16_t*, void*) { return true; },
                              nullptr);
      if (!Lookup(id, &name)) return kAudioErrNoDriver;
    }
    snd_pcm_t* pcm = nullptr;
    if (!HeldByUs(name)) {
      int err = OpenCapturePcm(name, &pcm);
      if (err < 0) return MapAlsaError(err);
    }
    try {
      *device = std::make_unique<AlsaDevice>(name, pcm);
    } catch (const std::bad_alloc&) {
      if (pcm) {
        snd_pcm_close(pcm);
        NoteClosed(name);
      }
      return kAudioErrOutOfMemory;
    }
    return kAudioOk;
  }

 private:
  static std::string Key(const DeviceId& id) {
    return std::string(reinterpret_cast<const char*>(id.bytes), sizeof id.bytes);
  }
  bool Lookup(const DeviceId& id, std::string* name) {
    std::lock_guard<std::mutex> hold(lock_);
    auto it = names_.find(Key(id));
    if (it == names_.end()) return false;
    *name = it->second;
    return true;
  }

  const std::string pinned_;
  std::mutex lock_;
  std::map<std::string, std::string> names_;  // identifier bytes -> PCM name
};

}  // namespace

AudioResult MapAlsaError(int error) {
  switch (error) {
    case 0:
      return kAudioOk;
    case -EBUSY:
      return kAudioErrAllocated;
    case -ENOMEM:
      return kAudioErrOutOfMemory;
    case -EINVAL:
      return kAudioErrInvalidParam;
    default:
      return kAudioErrNoDriver;
  }
}

std::shared_ptr<AudioBackend> MakeAlsaBackend(const std::string& pinnedPcm) {
  InstallQuietErrors();
  return std::make_shared<AlsaBackend>(pinnedPcm);
}

std::vector<AlsaCaptureSource> ListAlsaCaptureDevices() {
  InstallQuietErrors();
  std::vector<AlsaCaptureSource> found;
  for (int card : Cards()) {
    snd_ctl_t* ctl = nullptr;
    const std::string hw = "hw:" + std::to_string(card);
    if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
    snd_ctl_card_info_t* info;
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) == 0) {
      const std::string cardId = snd_ctl_card_info_get_id(info);
      const std::string cardName = snd_ctl_card_info_get_name(info);
      int dev = -1;
      while (snd_ctl_pcm_next_device(ctl, &dev) == 0 && dev >= 0) {
        snd_pcm_info_t* pcmInfo;
        snd_pcm_info_alloca(&pcmInfo);
        snd_pcm_info_set_device(pcmInfo, static_cast<unsigned>(dev));
        snd_pcm_info_set_subdevice(pcmInfo, 0);
        snd_pcm_info_set_stream(pcmInfo, SND_PCM_STREAM_CAPTURE);
        if (snd_ctl_pcm_info(ctl, pcmInfo) < 0) continue;
        found.push_back(AlsaCaptureSource{"plughw:CARD=" + cardId + ",DEV=" + std::to_string(dev),
                                          cardName + ": " + snd_pcm_info_get_name(pcmInfo)});
      }
    }
    snd_ctl_close(ctl);
  }
  return found;
}

AudioResult ProbeAlsaCapturePcm(const std::string& name) {
  InstallQuietErrors();
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err < 0) return MapAlsaError(err);
  snd_pcm_close(pcm);
  return kAudioOk;
}

bool AlsaPcmMissing(const std::string& name) {
  InstallQuietErrors();
  snd_pcm_t* pcm = nullptr;
  int err = snd_pcm_open(&pcm, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
  if (err == 0) {
    snd_pcm_close(pcm);
    return false;
  }
  return err == -ENOENT || err == -ENODEV || err == -ENXIO || err == -EINVAL;
}

// The system backend of this platform is ALSA.
const char* const kSystemSourcePrefix = "alsa:";

std::shared_ptr<AudioBackend> MakeSystemAudioBackend(const std::string& device) { return MakeAlsaBackend(device); }

bool SystemCaptureDeviceExists(const std::string& device) { return !device.empty() && !AlsaPcmMissing(device); }

std::vector<SystemCaptureSource> ListSystemCaptureSources() {
  std::vector<SystemCaptureSource> sources;
  for (const AlsaCaptureSource& s : ListAlsaCaptureDevices())
    sources.push_back(SystemCaptureSource{kSystemSourcePrefix + s.pcm, s.description});
  // default is offered when the machine has a capture device or the default
  // PCM opens (a sound server without cards); without sound, nothing is.
  const AudioResult probe = sources.empty() ? ProbeAlsaCapturePcm("default") : kAudioOk;
  if (probe == kAudioOk || probe == kAudioErrAllocated)
    sources.push_back(SystemCaptureSource{"default", "The system's default capture device"});
  return sources;
}

// The playback volume of the default mixer's Master control, else of its
// first control with a playback volume.
AudioResult SetSystemSpeakerVolume(uint32_t value) {
  InstallQuietErrors();
  snd_mixer_t* mixer = nullptr;
  if (snd_mixer_open(&mixer, 0) < 0) return kAudioErrNoDriver;
  AudioResult result = kAudioErrNoDriver;
  if (snd_mixer_attach(mixer, kDefaultPcm) == 0 && snd_mixer_selem_register(mixer, nullptr, nullptr) == 0 &&
      snd_mixer_load(mixer) == 0) {
    snd_mixer_elem_t* chosen = nullptr;
    for (snd_mixer_elem_t* e = snd_mixer_first_elem(mixer); e; e = snd_mixer_elem_next(e)) {
      if (!snd_mixer_selem_has_playback_volume(e)) continue;
      if (!chosen) chosen = e;
      if (std::string(snd_mixer_selem_get_name(e)) == "Master") {
        chosen = e;
        break;
      }
    }
    long low = 0, high = 0;
    if (chosen && snd_mixer_selem_get_playback_volume_range(chosen, &low, &high) == 0) {
      // The value as given, held to the control's range.
      long long v = static_cast<long long>(value);
      v = std::max<long long>(low, std::min<long long>(high, v));
      result = snd_mixer_selem_set_playback_volume_all(chosen, static_cast<long>(v)) == 0 ? kAudioOk
                                                                                        : kAudioErrInvalidParam;
    }
  }
  snd_mixer_close(mixer);
  return result;
}

}  // namespace talkline
