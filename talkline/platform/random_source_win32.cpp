// Windows: RtlGenRandom (advapi32's SystemFunction036), the system's
// cryptographic generator, present on every supported version.
#include <windows.h>
// windows.h first: ntsecapi.h needs its types.
#include <ntsecapi.h>

#include "talkline/platform/random_source.h"

namespace talkline {

bool FillRandomBytes(uint8_t* out, size_t size) noexcept {
  if (out == nullptr) return size == 0;
  constexpr size_t kChunk = 1u << 20;  // the length is a ULONG
  while (size > 0) {
    const size_t part = size < kChunk ? size : kChunk;
    if (!RtlGenRandom(out, static_cast<ULONG>(part))) return false;
    out += part;
    size -= part;
  }
  return true;
}

}  // namespace talkline
