// Vectorised mu-law array conversion, for EncodeMuLawBuffer. The kernels
// compute the bias-132 rule directly: the biased magnitude converted to a
// float carries the segment in its exponent and the step in the top four
// bits of its mantissa, so (float bits >> 19) - (134 << 4) is the 7-bit
// segment-and-step value. Each kernel gives, for every input, exactly the
// code of the table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline::g711vector {

// Each converts all count samples (its own tail included). Call only when
// VectorPathAllowed (vector_paths.h) allows G711Sse2 or G711Avx2; where the
// build has no vector kernels, both are the portable conversion.
void EncodeMuLawSse2(uint8_t* out, const int16_t* in, size_t count);
void EncodeMuLawAvx2(uint8_t* out, const int16_t* in, size_t count);

}  // namespace talkline::g711vector
