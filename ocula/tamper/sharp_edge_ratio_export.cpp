// The share of sharp edges of a tamper channel's last analysis: the figure
// the blur rules weigh beside the blur extent, which Vidan_TamperDetect
// does not hand out.
#include "ocula.h"
#include "ocula/platform/export_guard.h"
#include "ocula/tamper/channel_table.h"

namespace ocula {
namespace {

int32_t LastSharpEdgeRatio(int32_t channel, float* sharpEdgeRatio) {
  if (channel < 0 || channel >= kTamperChannelCount || sharpEdgeRatio == nullptr) return -1;
  const TamperChannel* record = FindOpenChannel(channel);
  if (record == nullptr) return -2;
  if (!record->hasSharpEdgeRatio) return 0;
  *sharpEdgeRatio = record->sharpEdgeRatio;
  return 1;
}

}  // namespace
}  // namespace ocula

extern "C" OCULA_API int32_t OCULA_CALL Vidan_TamperGetSharpEdgeRatio(int32_t channel, float* sharpEdgeRatio) {
  return ocula::GuardedExport(-1, [&] { return ocula::LastSharpEdgeRatio(channel, sharpEdgeRatio); });
}
