// G.726: reset state and rate selection, code words of known inputs, the
// packer's byte counts and restarts, the length rule, the decoders and the
// round trip on speech-like input.
#include "talkline/codec/g726.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "support/g726_reference.h"
#include "talkline/codec/g726_core.h"
#include "talkline/codec/g726_encode_loop.h"
#include "talkline/codec/vector_paths.h"
#include "support/speech_signal.h"

namespace talkline {
namespace {

using talkline_test::SnrDb;
using talkline_test::SpeechLikeSignal;

G726State Fresh(int selector, int packing = 1) {
  G726State s;
  std::memset(&s, 0xA5, sizeof s);  // every field must be written by the set-up
  G726StateInit(&s, selector, packing);
  return s;
}

// Code words packed codeBits wide, whole bytes only, as a plain bit string.
std::vector<uint8_t> PackPlain(const std::vector<int>& codes, int codeBits, bool msbFirst) {
  std::vector<int> bits;
  for (int c : codes) {
    for (int k = 0; k < codeBits; ++k) {
      bits.push_back(msbFirst ? (c >> (codeBits - 1 - k)) & 1 : (c >> k) & 1);
    }
  }
  std::vector<uint8_t> out(bits.size() / 8);
  for (size_t i = 0; i < out.size(); ++i) {
    int v = 0;
    for (int k = 0; k < 8; ++k) {
      v |= msbFirst ? bits[i * 8 + k] << (7 - k) : bits[i * 8 + k] << k;
    }
    out[i] = static_cast<uint8_t>(v);
  }
  return out;
}

bool SameCodingState(const G726State& x, const G726State& y) {
  return x.yl == y.yl && x.yu == y.yu && x.dms == y.dms && x.dml == y.dml && x.ap == y.ap &&
         std::memcmp(x.a, y.a, sizeof x.a) == 0 && std::memcmp(x.b, y.b, sizeof x.b) == 0 &&
         std::memcmp(x.pk, y.pk, sizeof x.pk) == 0 && std::memcmp(x.dq, y.dq, sizeof x.dq) == 0 &&
         std::memcmp(x.sr, y.sr, sizeof x.sr) == 0 && x.td == y.td;
}

TEST(G726State, InitWritesTheResetStateAndChoosesTheCoderBySelector) {
  struct Case {
    int selector;
    G726EncodeSampleFn encode;
    G726DecodeSampleFn decode;
  };
  const Case cases[] = {
      {2, G726Encode16, G726Decode16}, {3, G726Encode24, G726Decode24}, {4, G726Encode32, G726Decode32},
      {5, G726Encode40, G726Decode40}, {0, G726Encode32, G726Decode32}, {1, G726Encode32, G726Decode32},
      {6, G726Encode32, G726Decode32}, {-3, G726Encode32, G726Decode32},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    G726State s = Fresh(c.selector, 7);
    EXPECT_EQ(s.yl, 34816);
    EXPECT_EQ(s.yu, 544);
    EXPECT_EQ(s.dms, 0);
    EXPECT_EQ(s.dml, 0);
    EXPECT_EQ(s.ap, 0);
    for (int v : s.a) EXPECT_EQ(v, 0);
    for (int v : s.b) EXPECT_EQ(v, 0);
    for (int v : s.pk) EXPECT_EQ(v, 0);
    for (int v : s.dq) EXPECT_EQ(v, 32);
    for (int v : s.sr) EXPECT_EQ(v, 32);
    EXPECT_EQ(s.td, 0);
    EXPECT_EQ(s.codeBits, c.selector);
    EXPECT_EQ(s.packing, 7);
    EXPECT_EQ(s.encodeSample, c.encode);
    EXPECT_EQ(s.decodeSample, c.decode);
  }
}

TEST(G726State, InitWithoutRecordAllocatesAndSettingUpAgainResets) {
  G726State* s = G726StateInit(nullptr, 3, 0);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->codeBits, 3);
  EXPECT_EQ(s->encodeSample, G726Encode24);
  const std::vector<int16_t> pcm = SpeechLikeSignal(400);
  for (int16_t x : pcm) s->encodeSample(x, s);
  EXPECT_NE(s->yl, 34816);
  EXPECT_EQ(G726StateInit(s, 3, 0), s);
  EXPECT_TRUE(SameCodingState(*s, Fresh(3, 0)));
  G726StateRelease(s);
}

TEST(G726Encode, SilenceFromResetGivesZeroAt16AndAllOnesElsewhere) {
  struct Case {
    int selector;
    int code;
    uint8_t packed;
  };
  const Case cases[] = {{2, 0, 0x00}, {3, 7, 0xFF}, {4, 15, 0xFF}, {5, 31, 0xFF}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    G726State s = Fresh(c.selector);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(s.encodeSample(0, &s), c.code) << "sample " << i;
    for (int packing : {1, 0}) {
      G726State p = Fresh(c.selector, packing);
      const int16_t zeros[8] = {};
      uint8_t out[8];
      ASSERT_EQ(G726EncodeBuffer(out, zeros, sizeof zeros, &p), c.selector);
      for (int i = 0; i < c.selector; ++i) EXPECT_EQ(out[i], c.packed);
    }
  }
}

TEST(G726Encode, KnownVectorGivesKnownWordsAndBytes) {
  const int16_t input[8] = {1000, 0, -1000, 0, 2000, 0, 500, -300};
  struct Case {
    int selector;
    std::vector<int> codes;
    std::vector<uint8_t> msbFirst;
    std::vector<uint8_t> lsbFirst;
  };
  const Case cases[] = {
      {4, {7, 15, 8, 15, 7, 15, 7, 9}, {0x7F, 0x8F, 0x7F, 0x79}, {0xF7, 0xF8, 0xF7, 0x97}},
      {3, {3, 7, 4, 7, 3, 7, 3, 4}, {0x7E, 0x77, 0xDC}, {0x3B, 0xBF, 0x8F}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    G726State s = Fresh(c.selector);
    std::vector<int> codes;
    for (int16_t x : input) codes.push_back(s.encodeSample(x, &s));
    EXPECT_EQ(codes, c.codes);
    for (int packing : {1, 0}) {
      G726State p = Fresh(c.selector, packing);
      std::vector<uint8_t> out(8);
      out.resize(static_cast<size_t>(G726EncodeBuffer(out.data(), input, sizeof input, &p)));
      EXPECT_EQ(out, packing == 1 ? c.msbFirst : c.lsbFirst) << "packing " << packing;
    }
  }
}

// The table-driven coder against a plain rendition over speech, loud noise,
// full-scale square waves and silence (the tone and transition paths too).
TEST(G726Encode, MatchesThePlainRenditionWordForWord) {
  std::vector<int16_t> pcm = SpeechLikeSignal(24000);
  uint32_t r = 99;
  for (int i = 0; i < 8000; ++i) {
    r = r * 1664525u + 1013904223u;
    pcm.push_back(static_cast<int16_t>(r >> 16));
  }
  for (int i = 0; i < 8000; ++i) pcm.push_back((i / 20) % 2 ? 32767 : -32768);
  for (int i = 0; i < 8000; ++i) pcm.push_back(static_cast<int16_t>((i % 16 < 8) ? 12000 : -12000));
  pcm.insert(pcm.end(), 4000, 0);
  for (int selector : {2, 3, 4, 5}) {
    SCOPED_TRACE(selector);
    G726State s = Fresh(selector);
    talkline_test::ReferenceG726 ref(selector);
    for (size_t i = 0; i < pcm.size(); ++i) {
      const int got = s.encodeSample(pcm[i], &s);
      const int want = ref.Encode(pcm[i]);
      ASSERT_EQ(got, want) << "sample " << i;
    }
    EXPECT_EQ(s.yl, ref.yl);
    EXPECT_EQ(s.ap, ref.ap);
  }
}

// The four-lane predictor product against the one-lane one (the portable
// path of machines without SSE2), over every coefficient the state can hold
// and floating values of every exponent and both signs.
TEST(G726Encode, VectorProductMatchesTheScalarOne) {
#if defined(__SSE2__)
  std::vector<int32_t> operands;
  for (int exp = 0; exp < 16; ++exp) {
    for (int mant : {32, 33, 45, 63}) {
      operands.push_back(exp * 64 + mant);
      operands.push_back(exp * 64 + mant - 1024);
    }
  }
  operands.push_back(32);
  operands.push_back(-992);
  for (int32_t an = -8300; an <= 8300; an += 1) {
    for (size_t k = 0; k < operands.size(); k += 4) {
      alignas(16) int32_t srn[4], got[4];
      for (int lane = 0; lane < 4; ++lane) srn[lane] = operands[(k + static_cast<size_t>(lane)) % operands.size()];
      const __m128i result = g726::FloatMultiply4(_mm_set1_epi32(an), _mm_load_si128(reinterpret_cast<const __m128i*>(srn)));
      _mm_store_si128(reinterpret_cast<__m128i*>(got), result);
      for (int lane = 0; lane < 4; ++lane) {
        ASSERT_EQ(got[lane], g726::FloatMultiply(an, srn[lane])) << "an " << an << " srn " << srn[lane];
      }
    }
  }
#else
  GTEST_SKIP() << "no vector path on this machine";
#endif
}

TEST(G726EncodeBuffer, PacksThePerSampleWordsInBothOrders) {
  const std::vector<int16_t> pcm = SpeechLikeSignal(8000);
  for (int selector : {2, 3, 4, 5}) {
    for (int packing : {1, 0, 2}) {
      SCOPED_TRACE(testing::Message() << "selector " << selector << " packing " << packing);
      G726State byBuffer = Fresh(selector, packing);
      G726State bySample = Fresh(selector, packing);
      for (size_t k = 0; k < pcm.size(); k += 800) {
        std::vector<uint8_t> out(800);
        out.resize(static_cast<size_t>(G726EncodeBuffer(out.data(), pcm.data() + k, 1600, &byBuffer)));
        std::vector<int> codes;
        for (size_t i = k; i < k + 800; ++i) codes.push_back(bySample.encodeSample(pcm[i], &bySample));
        ASSERT_EQ(out, PackPlain(codes, selector, packing == 1)) << "run at " << k;
      }
      EXPECT_TRUE(SameCodingState(byBuffer, bySample));
    }
  }
}

// The buffer encoder's run loop against the plain rendition over long
// inputs of every kind in runs of random lengths (whole bytes, so every word
// shows), at every rate and in both packings.
TEST(G726EncodeBuffer, MatchesThePlainRenditionOverLongRandomRuns) {
  std::vector<int16_t> pcm = SpeechLikeSignal(40000);
  uint32_t r = 12345;
  auto next = [&r] {
    r = r * 1664525u + 1013904223u;
    return r >> 8;
  };
  for (int burst = 0; burst < 40; ++burst) {
    // Noise of a random loudness, a square wave, a step and a stretch of
    // silence: the estimate swings, the scale factors hit both bounds and
    // the tone and transition detectors fire.
    const int loud = 1 << (next() % 16);
    for (int i = 0; i < 600; ++i) pcm.push_back(static_cast<int16_t>(static_cast<int>(next() % (2 * loud)) - loud));
    const int period = 2 + static_cast<int>(next() % 40);
    for (int i = 0; i < 400; ++i) pcm.push_back((i / period) % 2 ? 32767 : -32768);
    pcm.insert(pcm.end(), 100 + next() % 300, static_cast<int16_t>(next()));
    pcm.insert(pcm.end(), next() % 500, 0);
  }
  for (int selector : {2, 3, 4, 5}) {
    for (int packing : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "selector " << selector << " packing " << packing);
      G726State s = Fresh(selector, packing);
      // The portable path too, forced through the switch: G726EncodeBuffer
      // passes over it where the processor allows the AVX2 loops.
      G726State baseline = Fresh(selector, packing);
      talkline_test::ReferenceG726 ref(selector);
      size_t k = 0;
      while (k < pcm.size()) {
        const size_t n = std::min<size_t>(8 * (1 + next() % 250), pcm.size() - k);
        std::vector<uint8_t> out(n);
        out.resize(static_cast<size_t>(G726EncodeBuffer(out.data(), pcm.data() + k, static_cast<int32_t>(2 * n), &s)));
        std::vector<uint8_t> outBaseline(n);
        ForcePortablePaths(true);
        outBaseline.resize(static_cast<size_t>(
            G726EncodeBuffer(outBaseline.data(), pcm.data() + k, static_cast<int32_t>(2 * n), &baseline)));
        ForcePortablePaths(false);
        std::vector<int> codes;
        for (size_t i = k; i < k + n; ++i) codes.push_back(ref.Encode(pcm[i]));
        ASSERT_EQ(out, PackPlain(codes, selector, packing == 1)) << "run at " << k;
        ASSERT_EQ(outBaseline, out) << "run at " << k;
        k += n;
      }
      EXPECT_TRUE(SameCodingState(baseline, s));
      EXPECT_EQ(s.yl, ref.yl);
      EXPECT_EQ(s.ap, ref.ap);
      EXPECT_EQ(s.a[0], ref.a[0]);
      EXPECT_EQ(s.a[1], ref.a[1]);
      EXPECT_EQ(s.td, ref.td);
    }
  }
}

// States whose scale factors or speed control lie outside the range the
// coding keeps them in (only a caller's own record can hold such values):
// the buffer encoder still codes exactly as the per-sample one.
TEST(G726EncodeBuffer, StatesOutOfRangeCodeAsThePerSampleEncoder) {
  struct Case {
    const char* what;
    int32_t yu, yl, ap, a1, a2;
  };
  const Case cases[] = {
      {"fast factor below its range", 100, 544 * 64, 0, 0, 0},
      {"fast factor above its range", 9000, 544 * 64, 300, 0, 0},
      {"slow factor below its range", 544, 200, 0, 0, 0},
      {"slow factor above its range", 5120, 400000, 100, 0, 0},
      {"speed control above 511", 2000, 2000 * 64, 600, 0, 0},
      // Silence first: the first sample does not adapt the poles, so A1 keeps
      // a magnitude past 2^15 into the products.
      {"pole coefficients beyond their bounds", 2000, 2000 * 64, 0, -40000, -32768},
  };
  std::vector<int16_t> pcm(200, 0);
  const std::vector<int16_t> speech = SpeechLikeSignal(3800);
  pcm.insert(pcm.end(), speech.begin(), speech.end());
  for (const Case& c : cases) {
    for (int selector : {2, 3, 4, 5}) {
      SCOPED_TRACE(testing::Message() << c.what << ", selector " << selector);
      G726State buffered = Fresh(selector);
      buffered.yu = c.yu;
      buffered.yl = c.yl;
      buffered.ap = c.ap;
      buffered.a[0] = c.a1;
      buffered.a[1] = c.a2;
      G726State single = buffered;
      std::vector<uint8_t> out;
      std::vector<int> codes;
      for (size_t k = 0; k < pcm.size(); k += 200) {
        std::vector<uint8_t> part(200);
        part.resize(static_cast<size_t>(G726EncodeBuffer(part.data(), pcm.data() + k, 400, &buffered)));
        out.insert(out.end(), part.begin(), part.end());
        std::vector<int> partCodes;
        for (size_t i = k; i < k + 200; ++i) partCodes.push_back(single.encodeSample(pcm[i], &single));
        const std::vector<uint8_t> packed = PackPlain(partCodes, selector, true);
        ASSERT_EQ(std::vector<uint8_t>(out.end() - static_cast<long>(part.size()), out.end()), packed) << "run at " << k;
      }
      EXPECT_TRUE(SameCodingState(buffered, single));
    }
  }
}

TEST(G726EncodeBuffer, ByteCountsAndTheRestartAtEveryCall) {
  struct Case {
    int selector;
    int samples;
    int bytes;
  };
  const Case cases[] = {{5, 8, 5}, {3, 8, 3}, {2, 8, 2}, {4, 8, 4}, {3, 203, 76}, {5, 203, 126}, {2, 203, 50}};
  const std::vector<int16_t> pcm = SpeechLikeSignal(211);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "selector " << c.selector << " samples " << c.samples);
    G726State s = Fresh(c.selector);
    G726State codes = Fresh(c.selector);
    std::vector<uint8_t> out(256);
    EXPECT_EQ(G726EncodeBuffer(out.data(), pcm.data(), c.samples * 2, &s), c.bytes);
    for (int i = 0; i < c.samples; ++i) codes.encodeSample(pcm[i], &codes);
    // The next call starts a fresh byte with the next sample's code word,
    // although the state has advanced over the dropped bits' samples.
    std::vector<int> next;
    G726State probe = codes;
    for (int i = c.samples; i < c.samples + 8; ++i) next.push_back(probe.encodeSample(pcm[i], &probe));
    out.assign(16, 0);
    out.resize(static_cast<size_t>(G726EncodeBuffer(out.data(), pcm.data() + c.samples, 16, &s)));
    EXPECT_EQ(out, PackPlain(next, c.selector, true));
  }
}

TEST(G726EncodeBuffer, LengthRule) {
  const std::vector<int16_t> pcm = SpeechLikeSignal(20000);
  struct Case {
    int32_t byteLength;
    int samples;  // encoded
  };
  const Case cases[] = {
      {0, 0},       {1, 0},        {5, 2},           {32766, 16383},          {32767, 16383},
      {32768, 0},   {65535, 0},    {65536, 0},       {65536 + 16, 8},         {-1, 0},
      {-65536 + 6, 3}, {0x7FFF0000, 0}, {static_cast<int32_t>(0x80000000u) + 10, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.byteLength);
    G726State s = Fresh(4);
    G726State want = Fresh(4);
    std::vector<uint8_t> out(20000);
    EXPECT_EQ(G726EncodeBuffer(out.data(), pcm.data(), c.byteLength, &s), c.samples / 2);
    for (int i = 0; i < c.samples; ++i) want.encodeSample(pcm[i], &want);
    EXPECT_TRUE(SameCodingState(s, want));
  }
}

TEST(G726EncodeBuffer, SelectorsWithoutARateRunThe32kEncoder) {
  const std::vector<int16_t> pcm = SpeechLikeSignal(800);
  struct Case {
    int selector;
    int bytes;
  };
  // 0 and negative never complete a byte; wider than 8 leaves one byte a
  // sample; 1 and 6..8 pack the 4-bit words that wide.
  const Case cases[] = {{0, 0}, {-1, 0}, {-100, 0}, {1, 100}, {6, 600}, {8, 800}, {9, 800}, {40, 800}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selector);
    for (int packing : {1, 0}) {
      G726State s = Fresh(c.selector, packing);
      G726State four = Fresh(4);
      std::vector<uint8_t> out(1000, 0xEE);
      EXPECT_EQ(G726EncodeBuffer(out.data(), pcm.data(), 1600, &s), c.bytes);
      EXPECT_EQ(out[static_cast<size_t>(c.bytes)], 0xEE);  // nothing past the count
      std::vector<int> codes;
      for (int16_t x : pcm) codes.push_back(four.encodeSample(x, &four));
      EXPECT_TRUE(SameCodingState(s, four));
      if (c.selector >= 6 && c.selector <= 8) {
        out.resize(static_cast<size_t>(c.bytes));
        EXPECT_EQ(out, PackPlain(codes, c.selector, packing == 1));
      }
      EXPECT_EQ(static_cast<size_t>(c.bytes), G726PackedBytes(800, c.selector));
    }
  }
}

TEST(G726Decode, DecoderTracksTheEncoderState) {
  const std::vector<int16_t> pcm = SpeechLikeSignal(8000);
  for (int selector : {2, 3, 4, 5}) {
    SCOPED_TRACE(selector);
    G726State enc = Fresh(selector);
    G726State dec = Fresh(selector);
    for (int16_t x : pcm) dec.decodeSample(enc.encodeSample(x, &enc), &dec);
    EXPECT_TRUE(SameCodingState(enc, dec));
  }
}

TEST(G726Decode, BufferDecoderCarriesStateAcrossCallsInBothPackings) {
  const std::vector<int16_t> pcm = SpeechLikeSignal(4000);
  for (int selector : {2, 3, 4, 5}) {
    for (int packing : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "selector " << selector << " packing " << packing);
      G726State enc = Fresh(selector, packing);
      std::vector<uint8_t> coded(4000);
      coded.resize(static_cast<size_t>(G726EncodeBuffer(coded.data(), pcm.data(), 8000, &enc)));
      ASSERT_EQ(coded.size(), G726PackedBytes(4000, selector));

      G726State whole = Fresh(selector, packing);
      std::vector<int16_t> all(4000);
      ASSERT_EQ(G726DecodeBuffer(all.data(), coded.data(), coded.size(), &whole), 4000u);

      // Pieces of whole code-word groups (selector bytes hold 8 words).
      G726State parts = Fresh(selector, packing);
      std::vector<int16_t> pieces;
      for (size_t at = 0; at < coded.size();) {
        const size_t len = std::min(coded.size() - at, static_cast<size_t>(selector) * (1 + at % 7));
        std::vector<int16_t> out(G726UnpackedSamples(len, selector));
        ASSERT_EQ(G726DecodeBuffer(out.data(), coded.data() + at, len, &parts), out.size());
        pieces.insert(pieces.end(), out.begin(), out.end());
        at += len;
      }
      EXPECT_EQ(pieces, all);
      EXPECT_TRUE(SameCodingState(whole, enc));
    }
  }
}

TEST(G726Decode, SampleCountsAndWidthsWithoutWords) {
  EXPECT_EQ(G726UnpackedSamples(400, 4), 800u);
  EXPECT_EQ(G726UnpackedSamples(76, 3), 202u);
  EXPECT_EQ(G726UnpackedSamples(3, 5), 4u);
  EXPECT_EQ(G726UnpackedSamples(10, 0), 0u);
  G726State s = Fresh(0);
  const uint8_t bytes[4] = {1, 2, 3, 4};
  int16_t out[8];
  EXPECT_EQ(G726DecodeBuffer(out, bytes, sizeof bytes, &s), 0u);
  EXPECT_TRUE(SameCodingState(s, Fresh(0)));
}

// Round trip in 800-sample runs as a talk sends them. Measured on this
// signal: 12.0, 18.7, 25.0 and 30.5 dB; the floors sit 3 dB below.
TEST(G726RoundTrip, SignalToNoiseOnSpeechLikeInput) {
  const std::vector<int16_t> pcm = SpeechLikeSignal(32000);
  struct Case {
    int selector;
    double floorDb;
  };
  const Case cases[] = {{2, 9.0}, {3, 15.5}, {4, 22.0}, {5, 27.5}};
  for (const Case& c : cases) {
    G726State enc = Fresh(c.selector);
    G726State dec = Fresh(c.selector);
    std::vector<int16_t> decoded;
    for (size_t k = 0; k < pcm.size(); k += 800) {
      uint8_t coded[800];
      const int32_t n = G726EncodeBuffer(coded, pcm.data() + k, 1600, &enc);
      int16_t out[1600];
      const size_t m = G726DecodeBuffer(out, coded, static_cast<size_t>(n), &dec);
      decoded.insert(decoded.end(), out, out + m);
    }
    ASSERT_EQ(decoded.size(), pcm.size());
    const double snr = SnrDb(pcm.data(), decoded.data(), pcm.size());
    RecordProperty("snr_" + std::to_string(c.selector * 8) + "k", std::to_string(snr));
    std::printf("G.726 %d kbit/s round trip: %.2f dB\n", c.selector * 8, snr);
    EXPECT_GE(snr, c.floorDb) << c.selector * 8 << " kbit/s";
  }
}

// An independent decoder (FFmpeg's, through its command line) reads our
// packed streams: most significant bits first as "g726", least first as
// "g726le". Its arithmetic is not the Recommendation's to the bit (and at
// 40 kbit/s it leaks the zero predictor differently), so 16 to 32 kbit/s are
// judged by signal-to-noise ratio against ours.
TEST(G726Interop, ReferenceDecoderReadsBothPackings) {
  if (std::system("ffmpeg -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ffmpeg not installed";
  const std::vector<int16_t> pcm = SpeechLikeSignal(16000);
  const std::string dir = testing::TempDir();
  for (int selector : {2, 3, 4}) {
    for (int packing : {1, 0}) {
      SCOPED_TRACE(testing::Message() << "selector " << selector << " packing " << packing);
      G726State enc = Fresh(selector, packing);
      std::vector<uint8_t> coded;
      for (size_t k = 0; k < pcm.size(); k += 800) {
        uint8_t buf[800];
        const int32_t n = G726EncodeBuffer(buf, pcm.data() + k, 1600, &enc);
        coded.insert(coded.end(), buf, buf + n);
      }
      // Names of this run's own: the same case may run in another build's suite at the same time.
      const std::string stem = dir + "g726_interop_" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count());
      const std::string in = stem + ".bin", out = stem + ".raw";
      FILE* f = std::fopen(in.c_str(), "wb");
      ASSERT_NE(f, nullptr);
      std::fwrite(coded.data(), 1, coded.size(), f);
      std::fclose(f);
      const std::string cmd = std::string("ffmpeg -v error -y -f ") + (packing == 1 ? "g726" : "g726le") +
                              " -code_size " + std::to_string(selector) + " -sample_rate 8000 -i " + in +
                              " -f s16le " + out;
      ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
      std::vector<int16_t> theirs(pcm.size() + 16);
      f = std::fopen(out.c_str(), "rb");
      ASSERT_NE(f, nullptr);
      const size_t got = std::fread(theirs.data(), 2, theirs.size(), f);
      std::fclose(f);
      std::remove(in.c_str());
      std::remove(out.c_str());
      ASSERT_EQ(got, pcm.size());

      G726State dec = Fresh(selector, packing);
      std::vector<int16_t> ours(pcm.size());
      ASSERT_EQ(G726DecodeBuffer(ours.data(), coded.data(), coded.size(), &dec), pcm.size());
      const double theirSnr = SnrDb(pcm.data(), theirs.data(), pcm.size());
      const double ourSnr = SnrDb(pcm.data(), ours.data(), pcm.size());
      EXPECT_GT(theirSnr, ourSnr - 1.0);
      // Close to ours sample by sample: the same stream, read the same way.
      EXPECT_GT(SnrDb(ours.data(), theirs.data(), pcm.size()), 20.0);
    }
  }
}

}  // namespace
}  // namespace talkline
