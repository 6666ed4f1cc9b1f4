/*
 * Finds the strongest position in square blocks of one level's WaveletActivity, for a single block
 * or for a whole block row in one sweep. Both ways keep the first position on a tie. The row
 * version packs activity and place into one integer, so a plain maximum settles both.
 * WaveletActivity must already be filled for the level, as HaarDecompose does.
 */
#include "ocula/tamper/block_maxima.h"

#include "ocula/platform/processor_features.h"
#include "ocula/tamper/wavelet_storage.h"

namespace ocula {
namespace {

// Rank of a position: activity * 64 + (63 - place), place = i * n + j for
// row i and column j of the block (below 64 for n up to 8). The largest
// rank is the largest activity at its first place.
constexpr int32_t kPlaceBits = 6;
constexpr int32_t kLastPlace = (1 << kPlaceBits) - 1;

OCULA_INLINE void RankMaximaLoop(const WaveletValue* activity, int32_t stride, int32_t n, int32_t columns,
                                 int32_t* __restrict ranks) {
  // The mask gives the column within a block only because n is a power of two: 8, 4 or 2 for
  // levels 1 to 3.
  for (int32_t c = 0; c < columns; ++c) ranks[c] = activity[c] * (1 << kPlaceBits) + (kLastPlace - (c & (n - 1)));
  for (int32_t i = 1; i < n; ++i) {
    const WaveletValue* row = activity + i * stride;
    const int32_t rowPlace = kLastPlace - i * n;
    for (int32_t c = 0; c < columns; ++c) {
      const int32_t rank = row[c] * (1 << kPlaceBits) + (rowPlace - (c & (n - 1)));
      ranks[c] = rank > ranks[c] ? rank : ranks[c];
    }
  }
}

void PortableRankMaxima(const WaveletValue* activity, int32_t stride, int32_t n, int32_t columns, int32_t* ranks) {
  RankMaximaLoop(activity, stride, n, columns, ranks);
}

#if OCULA_HAVE_AVX2_PATHS
OCULA_AVX2_FUNCTION void Avx2RankMaxima(const WaveletValue* activity, int32_t stride, int32_t n, int32_t columns,
                                        int32_t* ranks) {
  RankMaximaLoop(activity, stride, n, columns, ranks);
}
#endif

void RankMaxima(const WaveletValue* activity, int32_t stride, int32_t n, int32_t columns, int32_t* ranks) {
#if OCULA_HAVE_AVX2_PATHS
  if (Avx2PathsUsable()) return Avx2RankMaxima(activity, stride, n, columns, ranks);
#endif
  PortableRankMaxima(activity, stride, n, columns, ranks);
}

}  // namespace

int32_t BlockEdgeMaximum(const WaveletBands& bands, int32_t level, int32_t g, int32_t l, int32_t n, int32_t* r,
                         int32_t* c) {
  const WaveletValue* activity = WaveletActivity[level - 1];
  const int32_t stride = bands.BandWidth(level);
  BlockMaximum best{-1, g, l};
  for (int32_t row = g; row < g + n; ++row) {
    for (int32_t column = l; column < l + n; ++column) {
      const int32_t value = activity[row * stride + column];
      if (value > best.activity) best = BlockMaximum{value, row, column};
    }
  }
  *r = best.row;
  *c = best.column;
  // Activity picks the position, so this need not be the block's largest magnitude: details 4, 4,
  // 4 (activity 12, magnitude 6) win over 10, 0, 0 (activity 10, magnitude 10).
  return EdgeMagnitude(bands, level, best.row, best.column);
}

int32_t BlockRowMaxima(const WaveletBands& bands, int32_t level, int32_t g, BlockMaximum* blocks) {
  const int32_t n = 16 >> level;
  const int32_t wL = bands.BandWidth(level);
  // A block that ends exactly at the band edge is left out: wL = 160 and n = 8 give 159 / 8 = 19
  // blocks, not 20.
  const int32_t count = wL > n ? (wL - 1) / n : 0;
  if (count == 0) return 0;
  int32_t ranks[kMaxBlocksAcross * 8];
  RankMaxima(WaveletActivity[level - 1] + g * wL, wL, n, count * n, ranks);
  for (int32_t b = 0; b < count; ++b) {
    int32_t best = ranks[b * n];
    for (int32_t j = 1; j < n; ++j) best = ranks[b * n + j] > best ? ranks[b * n + j] : best;
    // Undoes the ranking. With n = 8, activity 50 at row 2, column 3 has place 19 and rank 3200 +
    // 44 = 3244; 63 - 44 gives 19 again, hence row 2 and column 3.
    const int32_t place = kLastPlace - (best & kLastPlace);
    blocks[b] = BlockMaximum{best >> kPlaceBits, g + place / n, b * n + place % n};
  }
  return count;
}

}  // namespace ocula
