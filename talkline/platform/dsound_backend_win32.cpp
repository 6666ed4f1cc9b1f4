// DirectSound capture and the winmm mixer behind the platform audio
// interface. Record sizes are the platform's own; on 32-bit Windows they are
// the sizes the callers are specified with (checked below).
#include <windows.h>
#include <initguid.h>  // defines the DirectSound interface identifiers here
#include <mmsystem.h>
#include <dsound.h>

#include <cstring>
#include <vector>

#include "talkline/platform/dsound_backend.h"
#include "talkline/platform/system_audio.h"

namespace talkline {
namespace {

#if !defined(_WIN64)
// These sizes hold for 32-bit builds only, because the four records contain pointer-sized members
// that grow on 64-bit Windows.
static_assert(sizeof(MIXERLINEW) == 280, "mixer line record");
static_assert(sizeof(MIXERLINECONTROLSW) == 24, "line-controls record");
static_assert(sizeof(MIXERCONTROLDETAILS) == 24, "control details record");
static_assert(sizeof(DSCBUFFERDESC) == 28, "capture buffer description");
#endif
static_assert(sizeof(MIXERCONTROLW) == 228, "control record");
static_assert(sizeof(DSCCAPS) == 16, "capture capabilities record");
// ToGuid and OnCaptureDevice copy identifiers as raw bytes, so both types must have the same size.
static_assert(sizeof(DeviceId) == sizeof(GUID), "device identifier");
// Lets device descriptions and product names pass between the two character types without
// conversion.
static_assert(sizeof(wchar_t) == sizeof(char16_t), "UTF-16 text");

// Copies instead of casting, since DeviceId is a plain byte array and need not be aligned as a
// GUID must be.
GUID ToGuid(const DeviceId& id) {
  GUID guid;
  std::memcpy(&guid, id.bytes, sizeof guid);
  return guid;
}

// Copied field by field because the layouts differ in size: WAVEFORMATEX is packed to 18 bytes,
// while CaptureFormat is padded to 20 by its 32-bit members.
WAVEFORMATEX ToWaveFormat(const CaptureFormat& f) {
  WAVEFORMATEX w;
  w.wFormatTag = f.formatTag;
  w.nChannels = f.channels;
  w.nSamplesPerSec = f.samplesPerSec;
  w.nAvgBytesPerSec = f.avgBytesPerSec;
  w.nBlockAlign = f.blockAlign;
  w.wBitsPerSample = f.bitsPerSample;
  w.cbSize = f.extraSize;
  return w;
}

class DirectSoundCaptureBuffer final : public CaptureBuffer {
 public:
  // Takes over the caller's reference without adding one. The pointer must not be null, as the
  // destructor releases it unchecked.
  explicit DirectSoundCaptureBuffer(IDirectSoundCaptureBuffer8* buffer) : buffer_(buffer) {}
  ~DirectSoundCaptureBuffer() override {
    // The buffer goes before the events, since it may signal them for as long as it exists.
    buffer_->Release();
    for (HANDLE e : events_) CloseHandle(e);
  }

  AudioResult GetFormat(CaptureFormat* format) override {
    WAVEFORMATEX w{};
    DWORD written = 0;
    // The result is copied out even on failure; w starts zeroed, so a call that writes nothing
    // yields a format of zeros.
    HRESULT hr = buffer_->GetFormat(&w, sizeof w, &written);  // an 18-byte record
    format->formatTag = w.wFormatTag;
    format->channels = w.nChannels;
    format->samplesPerSec = w.nSamplesPerSec;
    format->avgBytesPerSec = w.nAvgBytesPerSec;
    format->blockAlign = w.nBlockAlign;
    format->bitsPerSample = w.wBitsPerSample;
    format->extraSize = w.cbSize;
    return hr;
  }

  // One auto-reset, non-signalled event per position, set on the buffer
  // through its notify interface, which is released afterwards.
  AudioResult SetNotificationPositions(const uint32_t* offsets, int count) override {
    IDirectSoundNotify* notify = nullptr;
    HRESULT hr = buffer_->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify));
    if (FAILED(hr)) return hr;
    // A negative count becomes zero positions; cast directly to size_t it would ask for an
    // enormous vector.
    std::vector<DSBPOSITIONNOTIFY> positions(static_cast<size_t>(count > 0 ? count : 0));
    for (DSBPOSITIONNOTIFY& p : positions) {
      HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
      if (!event) {
        notify->Release();
        return kAudioErrOutOfMemory;
      }
      // Stored at once, so that the destructor closes the handle even when a later step here
      // fails. Events from an earlier call also stay open until then.
      events_.push_back(event);
      // The address difference is the index of p, so the third position takes offsets[2].
      // kNotifyOffsetStop has the value of DirectSound's own stop marker and passes through
      // unchanged.
      p.dwOffset = offsets[&p - positions.data()];
      p.hEventNotify = event;
    }
    hr = notify->SetNotificationPositions(static_cast<DWORD>(positions.size()), positions.data());
    notify->Release();
    // A success code other than DS_OK is positive and would look like success to AudioFailed, so
    // it is replaced by a negative result.
    return hr == DS_OK ? kAudioOk : (FAILED(hr) ? hr : kAudioErrGeneric);
  }

  // Without the looping flag, capture would end once the buffer has been filled.
  AudioResult Start() override { return buffer_->Start(DSCBSTART_LOOPING); }

  AudioResult GetCurrentPosition(uint32_t* capture, uint32_t* read) override {
    // DWORD and uint32_t are distinct types on Windows, so the call writes to locals first. Either
    // out pointer may be null.
    DWORD c = 0, r = 0;
    HRESULT hr = buffer_->GetCurrentPosition(&c, &r);
    if (capture) *capture = c;
    if (read) *read = r;
    return hr;
  }

  AudioResult Lock(uint32_t offset, uint32_t bytes, void** region1, uint32_t* size1, void** region2,
                   uint32_t* size2) override {
    // The regions are set to null before the call, so a failed lock leaves no stale pointers
    // behind. Unlike in LockRingRange, all four out pointers are written unchecked and must be
    // valid.
    DWORD s1 = 0, s2 = 0;
    *region1 = nullptr;
    *region2 = nullptr;
    HRESULT hr = buffer_->Lock(offset, bytes, region1, &s1, region2, &s2, 0);
    *size1 = s1;
    *size2 = s2;
    return hr;
  }

  AudioResult Unlock(void* region1, uint32_t size1, void* region2, uint32_t size2) override {
    // DirectSound expects the same two pointers that Lock returned, with the number of bytes used
    // in each region.
    return buffer_->Unlock(region1, size1, region2, size2);
  }

  AudioResult Stop() override { return buffer_->Stop(); }

 private:
  IDirectSoundCaptureBuffer8* buffer_;
  std::vector<HANDLE> events_;
};

class DirectSoundCaptureDevice final : public CaptureDevice {
 public:
  // Takes over the caller's reference, which the destructor gives back.
  explicit DirectSoundCaptureDevice(IDirectSoundCapture* device) : device_(device) {}
  ~DirectSoundCaptureDevice() override { device_->Release(); }

  AudioResult GetCaps(CaptureCaps* caps) override {
    DSCCAPS dscaps{};
    dscaps.dwSize = sizeof dscaps;  // 16
    HRESULT hr = device_->GetCaps(&dscaps);
    // Copied whatever the result, so a failed call overwrites the caller's record too.
    caps->size = dscaps.dwSize;
    caps->flags = dscaps.dwFlags;
    caps->formats = dscaps.dwFormats;
    caps->channels = dscaps.dwChannels;
    return hr;
  }

  // Creates the buffer, takes its IDirectSoundCaptureBuffer8 interface and
  // releases the first one.
  AudioResult CreateCaptureBuffer(uint32_t bufferBytes, const CaptureFormat& format,
                                  std::unique_ptr<CaptureBuffer>* buffer) override {
    WAVEFORMATEX wave = ToWaveFormat(format);
    DSCBUFFERDESC desc{};
    desc.dwSize = sizeof desc;  // 28 on 32-bit Windows
    desc.dwFlags = 0;
    desc.dwBufferBytes = bufferBytes;
    desc.dwReserved = 0;
    // The description points at the local wave, which has to stay alive until CreateCaptureBuffer
    // returns.
    desc.lpwfxFormat = &wave;
    desc.dwFXCount = 0;
    desc.lpDSCFXDesc = nullptr;
    IDirectSoundCaptureBuffer* first = nullptr;
    HRESULT hr = device_->CreateCaptureBuffer(&desc, &first, nullptr);
    if (FAILED(hr)) return hr;
    IDirectSoundCaptureBuffer8* buffer8 = nullptr;
    hr = first->QueryInterface(IID_IDirectSoundCaptureBuffer8, reinterpret_cast<void**>(&buffer8));
    // Released whether or not the query succeeded: buffer8 carries its own reference, and after a
    // failed query this drops the one held here.
    first->Release();
    if (FAILED(hr)) return hr;
    buffer->reset(new DirectSoundCaptureBuffer(buffer8));
    return kAudioOk;
  }

 private:
  IDirectSoundCapture* device_;
};

// Carried through DirectSound's untyped context pointer. It lives on the stack of
// EnumerateCaptureDevices, which works because the enumeration finishes before that call returns.
struct EnumerationContext {
  CaptureDeviceCallback callback;
  void* context;
  DeviceId pinned;  // all zero: every device is reported
};

BOOL CALLBACK OnCaptureDevice(LPGUID guid, LPCWSTR description, LPCWSTR module, LPVOID context) {
  auto* e = static_cast<EnumerationContext*>(context);
  DeviceId id{};
  if (guid) std::memcpy(id.bytes, guid, sizeof id.bytes);
  // The primary driver's entry has no identifier, so a pinned backend skips it as well. Returning
  // TRUE keeps the enumeration going until the pinned device turns up.
  if (!e->pinned.IsZero() && (!guid || id != e->pinned)) return TRUE;  // not the pinned device
  // Callbacks always get real strings; CollectDevice relies on this when it builds a u16string
  // from the description.
  static const char16_t kEmpty[1] = {0};
  const char16_t* d = description ? reinterpret_cast<const char16_t*>(description) : kEmpty;
  const char16_t* m = module ? reinterpret_cast<const char16_t*>(module) : kEmpty;
  // The identifier is a local of this function, so a callback that wants to keep it must copy it.
  return e->callback(guid ? &id : nullptr, d, m, e->context) ? TRUE : FALSE;
}

// Failure codes of the mixer calls, as negative results.
AudioResult MixerFailure(MMRESULT r) { return r == MMSYSERR_NOERROR ? kAudioOk : kAudioErrGeneric; }

class DirectSoundBackend final : public AudioBackend {
 public:
  // The identifier is copied, so the caller's object may go away afterwards. A pointer to an
  // all-zero identifier has the same effect as null.
  explicit DirectSoundBackend(const DeviceId* pinned) : pinned_(pinned ? *pinned : kDefaultDeviceId) {}

  uint32_t WaveInDeviceCount() override { return waveInGetNumDevs(); }

  // The recording destination (component type "wave-in destination") of the
  // device's own mixer, then source 0 of that destination.
  AudioResult RecordingLineFirstSource(uint32_t device, RecordingLineSource* source) override {
    HMIXER mixer = nullptr;
    // The WAVEIN flag makes device count as a wave-in number, matching WaveInDeviceCount, rather
    // than as a mixer index.
    MMRESULT r = mixerOpen(&mixer, device, 0, 0, MIXER_OBJECTF_WAVEIN);
    // Mixer errors are positive numbers, for example 2 for a bad device identifier, and would pass
    // as success if returned unconverted.
    if (r != MMSYSERR_NOERROR) return MixerFailure(r);
    MIXERLINEW destination{};
    destination.cbStruct = sizeof destination;
    destination.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_WAVEIN;
    r = mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer), &destination,
                          MIXER_OBJECTF_HMIXER | MIXER_GETLINEINFOF_COMPONENTTYPE);
    if (r == MMSYSERR_NOERROR) {
      MIXERLINEW first{};
      first.cbStruct = sizeof first;
      // A source is looked up by destination index and source index together, so the destination
      // has to be found first.
      first.dwDestination = destination.dwDestination;
      first.dwSource = 0;
      r = mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer), &first, MIXER_GETLINEINFOF_SOURCE);
      if (r == MMSYSERR_NOERROR) {
        // The two fields come from different lines: the type from the source, the product name
        // from the destination. When either query fails, *source is left untouched.
        source->componentType = first.dwComponentType;
        static_assert(sizeof source->productName == sizeof destination.Target.szPname, "product name");
        std::memcpy(source->productName, destination.Target.szPname, sizeof source->productName);
      }
    }
    // Reached after success and after a failed query alike, so the opened mixer is closed on both
    // paths, and r still holds the result of the last query.
    mixerClose(mixer);
    return MixerFailure(r);
  }

  AudioResult EnumerateCaptureDevices(CaptureDeviceCallback callback, void* context) override {
    EnumerationContext e{callback, context, pinned_};
    return DirectSoundCaptureEnumerateW(OnCaptureDevice, &e);
  }

  AudioResult CreateCaptureDevice(const DeviceId& id, std::unique_ptr<CaptureDevice>* device) override {
    // A nonzero id is opened as given, even on a pinned backend; pinned_ only stands in for the
    // all-zero one.
    GUID guid = ToGuid(id.IsZero() ? pinned_ : id);  // all zero: the default capture device
    IDirectSoundCapture* capture = nullptr;
    HRESULT hr = DirectSoundCaptureCreate8(&guid, &capture, nullptr);
    // Stricter than FAILED: any code but DS_OK is refused, so an interface that came along with
    // such a code has to be released here.
    if (hr != DS_OK) {
      if (capture) capture->Release();
      return FAILED(hr) ? hr : kAudioErrGeneric;
    }
    device->reset(new DirectSoundCaptureDevice(capture));
    return kAudioOk;
  }

 private:
  const DeviceId pinned_;  // all zero: not pinned
};

// The primary driver's entry arrives with a null id and is left out. Returning true in either case
// lets the enumeration run to its end.
bool CollectDevice(const DeviceId* id, const char16_t* description, const char16_t*, void* context) {
  if (id) static_cast<std::vector<DirectSoundDevice>*>(context)->push_back(DirectSoundDevice{*id, description});
  return true;
}

}  // namespace

std::shared_ptr<AudioBackend> MakeDirectSoundBackend(const DeviceId* pinned) {
  return std::make_shared<DirectSoundBackend>(pinned);
}

std::vector<DirectSoundDevice> ListDirectSoundCaptureDevices() {
  std::vector<DirectSoundDevice> devices;
  DirectSoundBackend all(nullptr);
  // Devices collected before a failure are dropped, so callers get either the full list or an
  // empty one.
  if (AudioFailed(all.EnumerateCaptureDevices(CollectDevice, &devices))) devices.clear();
  return devices;
}

// The volume control of the first mixer's speaker destination, set as one
// channel to value, unchanged.
AudioResult SetSystemSpeakerVolume(uint32_t value) {
  HMIXER mixer = nullptr;
  // Opens the mixer with index 0; on a machine without a mixer this fails and nothing is changed.
  MMRESULT r = mixerOpen(&mixer, 0, 0, 0, 0);
  if (r != MMSYSERR_NOERROR) return MixerFailure(r);
  MIXERLINEW line{};
  line.cbStruct = sizeof line;
  line.dwComponentType = MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
  r = mixerGetLineInfoW(reinterpret_cast<HMIXEROBJ>(mixer), &line, MIXER_GETLINEINFOF_COMPONENTTYPE);
  if (r == MMSYSERR_NOERROR) {
    MIXERCONTROLW control{};
    control.cbStruct = sizeof control;
    MIXERLINECONTROLSW controls{};
    controls.cbStruct = sizeof controls;
    controls.dwLineID = line.dwLineID;
    controls.dwControlType = MIXERCONTROL_CONTROLTYPE_VOLUME;
    // There is room for exactly one control record, which fits the ONEBYTYPE query below. The
    // control's identifier found there is what the final call needs.
    controls.cControls = 1;
    controls.cbmxctrl = sizeof control;
    controls.pamxctrl = &control;
    r = mixerGetLineControlsW(reinterpret_cast<HMIXEROBJ>(mixer), &controls, MIXER_GETLINECONTROLSF_ONEBYTYPE);
    if (r == MMSYSERR_NOERROR) {
      // The mixer reads the new value through paDetails, as one DWORD per channel, so it needs an
      // addressable variable of that type.
      DWORD volume = value;
      MIXERCONTROLDETAILS details{};
      details.cbStruct = sizeof details;
      details.dwControlID = control.dwControlID;
      // With one channel given, the mixer applies the value to all channels of the control alike,
      // so any left-right balance is lost.
      details.cChannels = 1;
      details.cMultipleItems = 0;
      details.cbDetails = sizeof volume;
      details.paDetails = &volume;
      r = mixerSetControlDetails(reinterpret_cast<HMIXEROBJ>(mixer), &details, MIXER_SETCONTROLDETAILSF_VALUE);
    }
  }
  mixerClose(mixer);
  return MixerFailure(r);
}

}  // namespace talkline
