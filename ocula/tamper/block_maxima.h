// Block maxima of a Haar level: in each block of n x n band positions, the
// first position (row by row, left to right) with the largest
// |UR| + |LR| + |LL|, read from WaveletActivity.
#pragma once

#include <cstdint>

#include "ocula/tamper/edge_strength.h"

namespace ocula {

struct BlockMaximum {
  int32_t activity;  // the block's largest |UR| + |LR| + |LL|
  int32_t row;       // its first band position
  int32_t column;
};

// The largest number of blocks across a band (160 / 8 - 1 at level 1).
constexpr int32_t kMaxBlocksAcross = 40;

// The n x n block starting at band position (g, l) of level `level`: the
// EdgeMagnitude at its kept position, which goes to *r, *c.
int32_t BlockEdgeMaximum(const WaveletBands& bands, int32_t level, int32_t g, int32_t l, int32_t n, int32_t* r,
                         int32_t* c);

// The examined blocks of the block row starting at band row g of level
// `level` (n = 16 >> level; block columns l = 0, n, ... while l + n < wL):
// their maxima into blocks[0 .. count), count returned. All blocks of the
// row are done in one sweep: each position's activity is ranked together
// with its place in the block (earlier wins a tie), and the ranks reduced
// by maximum over the rows, then over each block's columns.
int32_t BlockRowMaxima(const WaveletBands& bands, int32_t level, int32_t g, BlockMaximum* blocks);

}  // namespace ocula
