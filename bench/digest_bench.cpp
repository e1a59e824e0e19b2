// MD5 and SHA-1 of 64 MiB through TDigestAlgorithm (one Update, then the
// digest of the data so far) beside OpenSSL's one-shot EVP_Digest on the same
// buffer; the target is at least 95% of OpenSSL's throughput. A second pair
// feeds the same data in 64 KiB pieces, as a stream reader would.

#include "Kestos/values/DigestAlgorithm.h"

#include <benchmark/benchmark.h>
#include <openssl/evp.h>

#include <cstdint>
#include <vector>

namespace {

constexpr std::size_t kDataSize = 64u << 20;
constexpr std::size_t kPieceSize = 64u << 10;

const std::vector<unsigned char>& Data() {
  static const std::vector<unsigned char> sData = [] {
    std::vector<unsigned char> data(kDataSize);
    std::uint32_t state = 12345;
    for (unsigned char& byte : data) {
      state = state * 1664525u + 1013904223u;
      byte = static_cast<unsigned char>(state >> 24);
    }
    return data;
  }();
  return sData;
}

void Finish(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                          static_cast<std::int64_t>(kDataSize));
}

void BM_Kestos(benchmark::State& state, TDigestAlgorithm::TKind kind, std::size_t piece) {
  const std::vector<unsigned char>& data = Data();
  for (auto _ : state) {
    TRefPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(kind);
    for (std::size_t at = 0; at < data.size(); at += piece)
      digest->Update(data.data() + at, piece);
    TArray<unsigned char> out;
    digest->GetDigest(out);
    benchmark::DoNotOptimize(out.GetData());
  }
  Finish(state);
}

void BM_OpenSSLOneShot(benchmark::State& state, const EVP_MD* md) {
  const std::vector<unsigned char>& data = Data();
  for (auto _ : state) {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(data.data(), data.size(), out, &size, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  Finish(state);
}

BENCHMARK_CAPTURE(BM_OpenSSLOneShot, MD5, EVP_md5())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Kestos, MD5, TDigestAlgorithm::kMD5, kDataSize)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Kestos, MD5_64KiBPieces, TDigestAlgorithm::kMD5, kPieceSize)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_OpenSSLOneShot, SHA1, EVP_sha1())->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Kestos, SHA1, TDigestAlgorithm::kSHA1, kDataSize)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Kestos, SHA1_64KiBPieces, TDigestAlgorithm::kSHA1, kPieceSize)
    ->Unit(benchmark::kMillisecond);

} // namespace
