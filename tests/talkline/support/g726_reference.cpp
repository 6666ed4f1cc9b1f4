/*
 * Encodes 16-bit samples to G.726 code words of 2 to 5 bits, one per call, with the whole adaptive
 * state in the struct. Encode predicts the sample from past output, quantizes the difference on a
 * logarithmic scale, rebuilds the value a decoder would get and adapts predictor and step size
 * from that. Since each call depends on the state the last one left, samples must come in order
 * and one object serves one stream.
 */
#include "g726_reference.h"

#include <cstdlib>

namespace talkline_test {
namespace {

// Each width has four tables. The levels are searched in rising order, while the other three are
// indexed by code word and mirror-symmetric, because a code and its complement differ just in
// sign.
const int kLevels16[] = {261};
const int kDqln16[] = {116, 365, 365, 116};
const int kW16[] = {-704, 14048, 14048, -704};
const int kF16[] = {0, 7, 7, 0};
const int kLevels24[] = {8, 218, 331};
const int kDqln24[] = {-2048, 135, 273, 373, 373, 273, 135, -2048};
const int kW24[] = {-128, 960, 4384, 18624, 18624, 4384, 960, -128};
const int kF24[] = {0, 1, 2, 7, 7, 2, 1, 0};
const int kLevels32[] = {-124, 80, 178, 246, 300, 349, 400};
const int kDqln32[] = {-2048, 4, 135, 213, 273, 323, 373, 425, 425, 373, 323, 273, 213, 135, 4, -2048};
const int kW32[] = {-12, 18, 41, 64, 112, 198, 355, 1122, 1122, 355, 198, 112, 64, 41, 18, -12};
const int kF32[] = {0, 0, 0, 1, 1, 1, 3, 7, 7, 3, 1, 1, 1, 0, 0, 0};
const int kLevels40[] = {-122, -16, 68, 139, 198, 250, 298, 339, 378, 413, 445, 475, 502, 528, 553};
const int kDqln40[] = {-2048, -66, 28, 104, 169, 224, 274, 318, 358, 395, 429, 459, 488, 514, 539, 566,
                       566, 539, 514, 488, 459, 429, 395, 358, 318, 274, 224, 169, 104, 28, -66, -2048};
const int kW40[] = {14, 14, 24, 39, 40, 41, 58, 100, 141, 179, 219, 280, 358, 440, 529, 696,
                    696, 529, 440, 358, 280, 219, 179, 141, 100, 58, 41, 40, 39, 24, 14, 14};
const int kF40[] = {0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 2, 3, 4, 5, 6, 6, 6, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0};

// Smallest i below limit with value < 2^i, else limit.
int Exponent(int value, int limit) {
  // This is the bit length of value: 5 gives 3, and 0 gives 0.
  int i = 0;
  while (i < limit && value >= (1 << i)) ++i;
  return i;
}

// Multiplies a coefficient by a value in the short float form of dq and sr: six mantissa bits,
// four exponent bits, and 0x400 subtracted for negatives. Fmult(4096, 498), where 498 stands for
// 100, has exponent 1 and mantissa 103 and gives 206. That is about twice 100, and Encode halves
// the sums.
int Fmult(int an, int srn) {
  int anmag = an > 0 ? an : ((-an) & 0x1FFF);
  int anexp = Exponent(anmag, 15) - 6;
  int anmant = anmag == 0 ? 32 : (anexp >= 0 ? anmag >> anexp : anmag << -anexp);
  int wanexp = anexp + ((srn >> 6) & 0xF) - 13;
  int wanmant = (anmant * (srn & 0x3F) + 0x30) >> 4;
  int mag = wanexp >= 0 ? (wanmant << wanexp) & 0x7FFF : wanmant >> -wanexp;
  return (an ^ srn) < 0 ? -mag : mag;
}

}  // namespace

int ReferenceG726::Encode(int16_t sample) {
  const int* levels;
  const int* dqln;
  const int* w;
  const int* f;
  int levelCount;
  int wScale;  // W in 1/512 units
  switch (bits) {
    // The 2 and 3 bit W tables already hold values multiplied by 32, hence their scale of 1.
    case 2: levels = kLevels16; dqln = kDqln16; w = kW16; f = kF16; levelCount = 1; wScale = 1; break;
    case 3: levels = kLevels24; dqln = kDqln24; w = kW24; f = kF24; levelCount = 3; wScale = 1; break;
    case 5: levels = kLevels40; dqln = kDqln40; w = kW40; f = kF40; levelCount = 15; wScale = 32; break;
    default: levels = kLevels32; dqln = kDqln32; w = kW32; f = kF32; levelCount = 7; wScale = 32; break;
  }

  int sl = sample >> 2;
  int sezi = 0;
  for (int i = 0; i < 6; ++i) sezi += Fmult(b[i] >> 2, dq[i]);
  int sez = sezi >> 1;
  int se = (sezi + Fmult(a[1] >> 2, sr[1]) + Fmult(a[0] >> 2, sr[0])) >> 1;
  int d = sl - se;

  int y;
  // ap chooses between the fast scale yu and the slow yl; from 256 up the fast one counts alone.
  if (ap >= 256) {
    y = yu;
  } else {
    y = yl >> 6;
    int dif = yu - y, al = ap >> 2;
    // The 0x3F makes negative products round toward zero: dif -1 with al 32 gives 0, where a bare
    // shift would give -1.
    if (dif > 0) y += (dif * al) >> 6;
    else if (dif < 0) y += (dif * al + 0x3F) >> 6;
  }

  // Takes an approximate base-2 logarithm with 7 fraction bits and subtracts the step size. For d
  // = 100, exp is 6 and mant 72, so 840; with y = 2000 dln is 340, which passes five of the 4-bit
  // levels and gives code 5, or 10 for d = -100.
  int dqm = std::abs(d);
  int exp = Exponent(dqm >> 1, 15);
  int mant = ((dqm << 7) >> exp) & 0x7F;
  int dln = (exp << 7) + mant - (y >> 2);
  int i = 0;
  while (i < levelCount && dln >= levels[i]) ++i;
  int allOnes = 2 * levelCount + 1;
  int code = d < 0 ? allOnes - i : (i == 0 ? allOnes : i);
  // With 2 bits all four codes are used, so a small non-negative difference gets 0 instead of
  // sharing 3 with the negative ones.
  if (bits == 2 && code == 3 && (d & 0x8000) == 0) code = 0;

  int signBit = 1 << (bits - 1);
  int dql = dqln[code] + (y >> 2);
  int dqv;
  // The -2048 entries end here for every y, as y >> 2 is at most 1280. The result is a zero that
  // still carries its sign.
  if (dql < 0) {
    dqv = (code & signBit) ? -0x8000 : 0;
  } else {
    int dex = (dql >> 7) & 15, dqt = 128 + (dql & 127);
    // Undoes the logarithm: dql 840 gives dex 6, dqt 200 and m 100.
    int m = (dqt << 7) >> (14 - dex);
    dqv = (code & signBit) ? m - 0x8000 : m;
  }
  int srv = dqv < 0 ? se - (dqv & (bits == 5 ? 0x7FFF : 0x3FFF)) : se + dqv;
  int dqsez = srv + sez - se;
  int wi = w[code] * wScale, fi = f[code] << 9;

  int pk0 = dqsez < 0 ? 1 : 0;
  int mag = dqv & 0x7FFF;
  int ylint = yl >> 15, ylfrac = (yl >> 10) & 0x1F;
  int thr1 = (32 + ylfrac) << ylint;
  int thr2 = ylint > 9 ? 31 << 10 : thr1;
  int dqthr = (thr2 + (thr2 >> 1)) >> 1;
  int tr = (td == 0 || mag <= dqthr) ? 0 : 1;

  yu = y + ((wi - y) >> 5);
  if (yu < 544) yu = 544;
  else if (yu > 5120) yu = 5120;
  // Moves yl by about 1/64 toward yu, with yl kept in units 64 times finer: 34816 rests at yu 544.
  yl += yu + ((-yl) >> 6);

  int a2p = 0;
  if (tr == 1) {
    a[0] = a[1] = 0;
    for (int k = 0; k < 6; ++k) b[k] = 0;
  } else {
    int pks1 = pk0 ^ pk[0];
    a2p = a[1] - (a[1] >> 7);
    if (dqsez != 0) {
      int fa1 = pks1 ? a[0] : -a[0];
      if (fa1 < -8191) a2p -= 0x100;
      else if (fa1 > 8191) a2p += 0xFF;
      else a2p += fa1 >> 5;
      if (pk0 ^ pk[1]) {
        if (a2p <= -12160) a2p = -12288;
        else if (a2p >= 12416) a2p = 12288;
        else a2p -= 0x80;
      } else if (a2p <= -12416) {
        a2p = -12288;
      } else if (a2p >= 12160) {
        a2p = 12288;
      } else {
        a2p += 0x80;
      }
    }
    a[1] = a2p;
    a[0] -= a[0] >> 8;
    if (dqsez != 0) a[0] += pks1 == 0 ? 192 : -192;
    // The limit for a[0] depends on the new a[1], so a[1] has to be updated first.
    int a1ul = 15360 - a2p;
    if (a[0] < -a1ul) a[0] = -a1ul;
    else if (a[0] > a1ul) a[0] = a1ul;
    for (int k = 0; k < 6; ++k) {
      b[k] -= b[k] >> (bits == 5 ? 9 : 8);
      // Compares signs with the old dq history, so this must run before the shift below. A zero
      // difference leaves just the decay.
      if (dqv & 0x7FFF) b[k] += ((dqv ^ dq[k]) >= 0) ? 128 : -128;
    }
  }
  for (int k = 5; k > 0; --k) dq[k] = dq[k - 1];
  if (mag == 0) {
    dq[0] = dqv >= 0 ? 0x20 : -992;
  } else {
    int e = Exponent(mag, 15);
    // Short float form for Fmult: 100 has e = 7 and becomes 448 + 50 = 498.
    dq[0] = (e << 6) + ((mag << 6) >> e) - (dqv < 0 ? 0x400 : 0);
  }
  sr[1] = sr[0];
  if (srv == 0) {
    sr[0] = 0x20;
  } else {
    int m = std::abs(srv);
    int e = Exponent(m, 15);
    sr[0] = (e << 6) + ((m << 6) >> e) - (srv < 0 ? 0x400 : 0);
  }
  pk[1] = pk[0];
  pk[0] = pk0;
  td = (tr == 0 && a2p < -11776) ? 1 : 0;
  dms += (fi - dms) >> 5;
  dml += ((fi << 2) - dml) >> 7;
  // After a transition the next sample uses the fast scale alone; otherwise ap drifts toward 0x200
  // on unsettled or quiet input and toward 0 on steady input.
  if (tr == 1) ap = 256;
  else if (y < 1536) ap += (0x200 - ap) >> 4;
  else if (td == 1) ap += (0x200 - ap) >> 4;
  else if (std::abs((dms << 2) - dml) >= (dml >> 3)) ap += (0x200 - ap) >> 4;
  else ap += (-ap) >> 4;
  return code;
}

}  // namespace talkline_test
