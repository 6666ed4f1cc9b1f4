// The three tamper exports: open and close a channel, offer it a frame.
#include "ocula.h"
#include "ocula/platform/debug_output.h"
#include "ocula/platform/export_guard.h"
#include "ocula/platform/tick_source.h"
#include "ocula/tamper/channel_table.h"
#include "ocula/tamper/gray_conversion.h"
#include "ocula/tamper/scene_change.h"
#include "ocula/tamper/tamper_decision.h"

namespace ocula {
namespace {

// A channel analyses at most one frame per interval, measured from the end
// of its previous analysis (or its opening).
constexpr uint32_t kAnalysisIntervalMs = 1000;

int32_t OfferFrame(int32_t channel, const unsigned char* frame, float* sceneRatio, float* blurExtent,
                   int32_t twoBytePixels) {
  TamperChannel* record = FindOpenChannel(channel);
  if (record == nullptr || frame == nullptr) return 0;
  // A frame offered too early returns 0, the same value as an analysed frame with no findings, and
  // leaves both output ratios and the record untouched.
  if (CurrentTick() - record->lastAnalysisTick < kAnalysisIntervalMs) return 0;

  ConvertToGray(frame, record->PixelCount(), twoBytePixels != 0, record->grayFrame.get());
  uint8_t sceneFlag = 0;
  // With a null sceneRatio the scene check is skipped and sceneFlag stays 0.
  if (sceneRatio != nullptr) {
    SceneChangeCheck(record->grayFrame.get(), record->width, record->height, sceneRatio, &sceneFlag,
                     record->referenceFrame.get(), record->currentFrame.get(), &record->sceneCheckCount);
  }
  int32_t decision = 0;
  // Cleared before the analysis, so a call without blurExtent leaves no ratio of an earlier frame
  // behind: Vidan_TamperGetSharpEdgeRatio then returns 0.
  record->hasSharpEdgeRatio = false;
  if (blurExtent != nullptr) {
    decision = TamperDecision(record->grayFrame.get(), record->width, record->height, blurExtent,
                              &record->sharpEdgeRatio);
    record->hasSharpEdgeRatio = true;
  }
  DebugOutput("SceneDetection: %d, %d\n", decision, sceneFlag);
  // The tick is read again after the work, so the time the analysis took does not count toward the
  // interval: one ending at tick 5300 holds frames off until 6300.
  record->lastAnalysisTick = CurrentTick();
  // The decision is 0 or 1 and the scene flag is weighted by 16, so the two stay separable: a flag
  // of 1 on a tampered frame gives 17.
  return sceneFlag * 16 + decision;
}

}  // namespace
}  // namespace ocula

extern "C" OCULA_API int32_t OCULA_CALL Vidan_TamperDetectInit(int32_t channel, int32_t width, int32_t height) {
  return ocula::GuardedExport(-1, [&] { return ocula::OpenChannel(channel, width, height); });
}

extern "C" OCULA_API int32_t OCULA_CALL Vidan_TamperDetectEnd(int32_t channel) {
  return ocula::GuardedExport(-2, [&] { return ocula::CloseChannel(channel); });
}

extern "C" OCULA_API int32_t OCULA_CALL Vidan_TamperDetect(int32_t channel, const unsigned char* frame,
                                                           float* sceneRatio, float* blurExtent,
                                                           int32_t twoBytePixels) {
  return ocula::GuardedExport(
      0, [&] { return ocula::OfferFrame(channel, frame, sceneRatio, blurExtent, twoBytePixels); });
}
