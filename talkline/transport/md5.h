// MD5 message digest (RFC 1321).
#pragma once

#include <cstddef>
#include <cstdint>

namespace talkline {

struct Md5State {
  uint32_t count[2];   // number of bits hashed, low word first
  uint32_t state[4];   // A, B, C, D
  uint8_t buffer[64];  // input block being filled
  uint8_t digest[16];  // the result, after Md5Final
};

void Md5Init(Md5State& md);
void Md5Update(Md5State& md, const void* data, size_t length);
// Pads, appends the length and writes md.digest (also copied to out).
void Md5Final(Md5State& md, uint8_t out[16]);

}  // namespace talkline
