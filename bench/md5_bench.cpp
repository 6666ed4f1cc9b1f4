// MD5 throughput, and the cost of one Digest response (three digests over
// short texts), as the second talk request computes it.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "talkline/transport/digest.h"
#include "talkline/transport/md5.h"

namespace {

// Sizes are message bytes. MD5 pads by at least 9 bytes to a multiple of 64, so the 64-byte case
// hashes two blocks, while at 4096 bytes the padding block is only one of 65.
void BM_Md5(benchmark::State& state) {
  std::vector<uint8_t> data(static_cast<size_t>(state.range(0)));
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 31 + 7);
  uint8_t digest[16];
  for (auto _ : state) {
    // A fresh state for each message, so the timing covers setup and padding too.
    talkline::Md5State md;
    talkline::Md5Init(md);
    talkline::Md5Update(md, data.data(), data.size());
    talkline::Md5Final(md, digest);
    benchmark::DoNotOptimize(digest);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);

void BM_DigestResponse(benchmark::State& state) {
  talkline::DigestInput in;
  in.userName = "admin";
  in.realm = "cam";
  in.password = "secret";
  in.method = "POST";
  in.uri = "/cgi2/audio.cgi";
  // Long enough that, in the standard qop formula, the last digest covers 32 + 100 + 8 + 8 + 4 +
  // 32 characters and five colons, 189 bytes or four padded blocks.
  in.nonce = std::string(100, 'n');
  in.nonceCount = "00000001";
  in.clientNonce = "00ab12cd";
  in.qop = "auth";
  for (auto _ : state) benchmark::DoNotOptimize(talkline::DigestResponse(in));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()));
}
BENCHMARK(BM_DigestResponse);

}  // namespace

BENCHMARK_MAIN();
