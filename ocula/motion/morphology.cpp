#include "ocula/motion/morphology.h"

#include <cstring>

#include "ocula/platform/processor_features.h"

namespace ocula {
namespace {

constexpr int kMaxStride = BitPlaneStride(kMotionMaxSide);

// Interior columns of a row's first and last word (the same word when the
// row has one): all but column 0 and the last column, and none of the bits
// past the row's end. Every word between them is interior throughout.
struct RowEdges {
  uint64_t first;
  uint64_t last;
  explicit RowEdges(int width) {
    const int stride = BitPlaneStride(width);
    const uint64_t lastColumn = uint64_t{1} << ((width - 1) % 64);
    const uint64_t inRow = width % 64 ? (uint64_t{1} << (width % 64)) - 1 : ~uint64_t{0};
    last = inRow & ~lastColumn;
    first = stride == 1 ? last & ~uint64_t{1} : ~uint64_t{1};
    if (stride == 1) last = first;
  }
};

// Where a row's border comes from in CrossSpread: the target's own prior
// content, or the source.
enum class Border { kKeepTarget, kFromSource };

// One interior row of CrossSpread. The words between the first and the last
// need no masking, so that loop has no branches and vectorises.
template <Border kBorder, int kStride>
OCULA_INLINE void SpreadRow(const uint64_t* above, const uint64_t* row, const uint64_t* below, int stride,
                            RowEdges edges, uint64_t* out) {
  const int last = stride - 1;
  const uint64_t keepFirst = kBorder == Border::kFromSource ? row[0] : out[0];
  const uint64_t keepLast = kBorder == Border::kFromSource ? row[last] : out[last];
  for (int w = 1; w < last; ++w)
    out[w] = above[w] | below[w] | (row[w] << 1) | (row[w - 1] >> 63) | (row[w] >> 1) | (row[w + 1] << 63);
  const uint64_t fromRightOfFirst = last > 0 ? row[1] << 63 : 0;
  const uint64_t first = above[0] | below[0] | (row[0] << 1) | (row[0] >> 1) | fromRightOfFirst;
  if (last == 0) {
    out[0] = (first & edges.first) | (keepFirst & ~edges.first);
    return;
  }
  const uint64_t end = above[last] | below[last] | (row[last] << 1) | (row[last - 1] >> 63) | (row[last] >> 1);
  out[0] = (first & edges.first) | (keepFirst & ~edges.first);
  out[last] = (end & edges.last) | (keepLast & ~edges.last);
}

// kStride: the planes' words per row when known at compile time (the
// process-wide detector's five, which the compiler then unrolls), else 0.
template <Border kBorder, int kStride>
OCULA_INLINE void SpreadRows(BitPlane source, BitPlane target) {
  const int stride = kStride ? kStride : source.stride;
  const RowEdges edges(source.width);
  for (int y = 1; y + 1 < source.height; ++y)
    SpreadRow<kBorder, kStride>(source.Row(y - 1), source.Row(y), source.Row(y + 1), stride, edges, target.Row(y));
  if (kBorder == Border::kFromSource) {
    std::memcpy(target.Row(0), source.Row(0), sizeof(uint64_t) * stride);
    std::memcpy(target.Row(source.height - 1), source.Row(source.height - 1), sizeof(uint64_t) * stride);
  }
}

// What BoxDilate's blocks are combined with in the target: its prior
// content, nothing (a clear target), or the source.
enum class Onto { kTarget, kClear, kSource };

constexpr uint64_t kNoRow[kMaxStride] = {};

// Target row y gets the blocks of the centres in source rows y - 1 to y + 1:
// their union, widened by one column each way. The union has a zero word on
// either side so that the widening needs no branches and vectorises.
template <Onto kOnto, int kStride>
OCULA_INLINE void DilateRows(BitPlane source, BitPlane target) {
  const int stride = kStride ? kStride : source.stride;
  const int last = stride - 1;
  const RowEdges edges(source.width);
  const int lastRow = source.height - 1;
  uint64_t padded[kMaxStride + 2];
  padded[0] = 0;
  padded[stride + 1] = 0;
  uint64_t* centres = padded + 1;
  // Rows 1 to lastRow - 1 hold centres; the others count as empty.
  const auto centreRow = [&](int y) { return y >= 1 && y < lastRow ? source.Row(y) : kNoRow; };
  for (int y = 0; y <= lastRow; ++y) {
    const uint64_t* up = centreRow(y - 1);
    const uint64_t* mid = centreRow(y);
    const uint64_t* down = centreRow(y + 1);
    for (int w = 0; w < stride; ++w) centres[w] = up[w] | mid[w] | down[w];
    centres[0] &= edges.first;
    centres[last] &= edges.last;
    const uint64_t* own = source.Row(y);
    uint64_t* out = target.Row(y);
    for (int w = 0; w < stride; ++w) {
      const uint64_t c = centres[w];
      const uint64_t block = c | (c << 1) | (centres[w - 1] >> 63) | (c >> 1) | (centres[w + 1] << 63);
      if (kOnto == Onto::kTarget)
        out[w] |= block;
      else if (kOnto == Onto::kClear)
        out[w] = block;
      else
        out[w] = own[w] | block;
    }
  }
}

template <Border kBorder>
void Spread(BitPlane source, BitPlane target) {
  if (source.stride == FixedBitPlane::kStride)
    SpreadRows<kBorder, FixedBitPlane::kStride>(source, target);
  else
    SpreadRows<kBorder, 0>(source, target);
}

template <Onto kOnto>
void Dilate(BitPlane source, BitPlane target) {
  if (source.stride == FixedBitPlane::kStride)
    DilateRows<kOnto, FixedBitPlane::kStride>(source, target);
  else
    DilateRows<kOnto, 0>(source, target);
}

#if OCULA_HAVE_AVX2_PATHS

// The same loops compiled for AVX2: four words per step on wide rows.
template <Border kBorder>
OCULA_AVX2_FUNCTION void Avx2Spread(BitPlane source, BitPlane target) {
  if (source.stride == FixedBitPlane::kStride)
    SpreadRows<kBorder, FixedBitPlane::kStride>(source, target);
  else
    SpreadRows<kBorder, 0>(source, target);
}

template <Onto kOnto>
OCULA_AVX2_FUNCTION void Avx2Dilate(BitPlane source, BitPlane target) {
  if (source.stride == FixedBitPlane::kStride)
    DilateRows<kOnto, FixedBitPlane::kStride>(source, target);
  else
    DilateRows<kOnto, 0>(source, target);
}

#endif

template <Border kBorder>
void SpreadOn(BitPlane source, BitPlane target) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) {
    Avx2Spread<kBorder>(source, target);
    return;
  }
#endif
  Spread<kBorder>(source, target);
}

template <Onto kOnto>
void DilateOn(BitPlane source, BitPlane target) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) {
    Avx2Dilate<kOnto>(source, target);
    return;
  }
#endif
  Dilate<kOnto>(source, target);
}

}  // namespace

void CrossSpread(BitPlane source, BitPlane target) { SpreadOn<Border::kKeepTarget>(source, target); }

void CrossSpreadKeepingBorder(BitPlane source, BitPlane target) { SpreadOn<Border::kFromSource>(source, target); }

void BoxDilate(BitPlane source, BitPlane target) { DilateOn<Onto::kTarget>(source, target); }

void BoxDilateOntoClear(BitPlane source, BitPlane target) { DilateOn<Onto::kClear>(source, target); }

void BoxDilateOntoSource(BitPlane source, BitPlane target) { DilateOn<Onto::kSource>(source, target); }

}  // namespace ocula
