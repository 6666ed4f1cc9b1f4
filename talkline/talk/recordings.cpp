// Names, opening, appending and closing of the diagnostic recordings. A
// failed write is not noticed.
#include "talkline/talk/recordings.h"

#include "talkline/platform/notice.h"
#include "talkline/platform/record_file.h"
#include "talkline/platform/utf16_text.h"

namespace talkline {
namespace {

// Widens byte by byte, which is right only for ASCII; the names from FileName are.
std::u16string Widen(const std::string& ascii) { return std::u16string(ascii.begin(), ascii.end()); }

// Only the two-channel names carry the format: 8000 samples per second at 16 bits ends in
// "8000_16(bit).raw".
std::string FileName(const TalkParams& params, RecordingFile which) {
  const std::string format = std::to_string(params.format.samplesPerSec) + "_" +
                             std::to_string(params.format.bitsPerSample) + "(bit).raw";
  switch (which) {
    case RecordingFile::Capture: return "server_SendtoNetwork_test_raw_wave_twochannels_" + format;
    case RecordingFile::Raw: return "SendtoNetwork_test_raw_wave_twochannels_" + format;
    case RecordingFile::LeftChannel: return "SendtoNetwork_test_mono_8000_16bit_IntelPCM.raw";
    case RecordingFile::MuLaw: return "SendtoNetwork_test_g711_muLaw_mono_8000_16bit.raw";
    case RecordingFile::ALaw: return "SendtoNetwork_test_g711_aLaw_mono_8000_16bit.raw";
    case RecordingFile::G726: return "SendtoNetwork_test_g726_mono__8000_16bit_IntelPCM.raw";
  }
  return std::string();
}

// Takes the pointer by reference and nulls it, so closing twice is harmless; fclose must not get a
// null pointer.
void CloseFile(std::FILE*& file) {
  if (file) std::fclose(file);
  file = nullptr;
}

}  // namespace

std::FILE* OpenRecordingOrTell(const TalkParams& params, RecordingFile which) {
  std::u16string name;
  // RecordingName fills name even when it returns false, so the message boxes below can show the
  // part that fits.
  std::FILE* file = RecordingName(params, which, &name) ? OpenRecordFile(name) : nullptr;
  if (file) return file;
  const std::string shown = Utf16To8(name);
  switch (which) {
    case RecordingFile::Raw: ShowMessageBox("Erro Message", "test fopen error\n", false); break;
    case RecordingFile::LeftChannel: ShowMessageBox("Erro Message", shown + " error\n", false); break;
    case RecordingFile::MuLaw:
    case RecordingFile::ALaw: ShowMessageBox("Error Message", shown + " error\n", false); break;
    case RecordingFile::G726: ShowMessageBox("Error Message", shown + " fopen error\n", false); break;
    case RecordingFile::Capture: break;  // the capture engine tells its own failure
  }
  return nullptr;
}

bool RecordingName(const TalkParams& params, RecordingFile which, std::u16string* name) {
  constexpr size_t kDirUnits = sizeof params.recordDir / sizeof params.recordDir[0];
  // The bound stops the scan at the array's end if recordDir has no terminating zero.
  size_t dirLength = 0;
  while (dirLength < kDirUnits && params.recordDir[dirLength] != 0) ++dirLength;
  std::u16string full(params.recordDir, dirLength);
  full += NativePathSeparator();
  full += Widen(FileName(params, which));
  // A directory of 1000 units with the 47-unit left-channel name passes 1023, so the result is cut
  // and reported as not fitting.
  const bool fits = full.size() <= kMaxRecordingNameUnits;
  if (!fits) full.resize(kMaxRecordingNameUnits);
  *name = std::move(full);
  return fits;
}

// Leaves which unset when it returns false, so callers must test the result before reading it.
bool CodecRecording(int32_t codec, int32_t codecOption, RecordingFile* which) {
  if (codec == 0) {
    *which = codecOption == 0 ? RecordingFile::MuLaw : RecordingFile::ALaw;
    return true;
  }
  if (codec == 1) {
    *which = RecordingFile::G726;
    return true;
  }
  return false;
}

bool SenderRecordings::Open(const TalkParams& params) {
  // Closes the files of an earlier Open first, as the pointers are about to be overwritten.
  Close();
  raw_ = OpenRecordingOrTell(params, RecordingFile::Raw);
  // Each open depends on the one before it, so a failure shows one message box and not a row of
  // them.
  if (raw_) left_ = OpenRecordingOrTell(params, RecordingFile::LeftChannel);
  RecordingFile codecFile;
  const bool wantCodec = CodecRecording(params.codec, params.codecOption, &codecFile);
  if (left_ && wantCodec) codec_ = OpenRecordingOrTell(params, codecFile);
  // A codec without a recording leaves codec_ null, which counts as failure only when wantCodec is
  // set.
  if (!raw_ || !left_ || (wantCodec && !codec_)) {
    Close();
    return false;
  }
  return true;
}

void SenderRecordings::AppendPacket(const uint8_t* bytes, uint32_t size) {
  if (raw_ && size > 0) std::fwrite(bytes, 1, size, raw_);
  if (!left_) return;
  // A frame is two 16-bit samples. A packet of 10 bytes gives 2 frames: bytes 0, 1, 4 and 5 go to
  // the left channel, while bytes 8 and 9 reach only the raw recording.
  const uint32_t frames = size / 4;
  if (frames == 0) return;
  // Sized to this packet exactly, since the write below takes the whole buffer; a smaller packet
  // leaves no old samples behind.
  leftBuffer_.resize(static_cast<size_t>(frames) * 2);
  for (uint32_t f = 0; f < frames; ++f) {
    leftBuffer_[2 * f] = bytes[4 * f];
    leftBuffer_[2 * f + 1] = bytes[4 * f + 1];
  }
  std::fwrite(leftBuffer_.data(), 1, leftBuffer_.size(), left_);
}

void SenderRecordings::AppendPayload(const uint8_t* bytes, size_t size) {
  if (codec_ && size > 0) std::fwrite(bytes, 1, size, codec_);
}

void SenderRecordings::Close() {
  CloseFile(raw_);
  CloseFile(left_);
  CloseFile(codec_);
}

}  // namespace talkline
