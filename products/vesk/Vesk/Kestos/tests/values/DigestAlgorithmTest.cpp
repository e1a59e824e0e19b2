/*
 * Checks the digest objects that TDigestAlgorithm::Create makes for its two kinds. Known input and
 * output pairs are checked both as hex text and as raw bytes. Further tests cover digest sizes,
 * concrete types, where objects are allocated, rejected kinds, reading a digest partway through,
 * feeding input in uneven pieces, and how the output array is filled.
 */
#include "Kestos/values/DigestAlgorithm.h"

#include "memory/TPrivateHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using TKind = TDigestAlgorithm::TKind;

// Converts the hex text to a std::string so it compares directly with the expected lowercase
// strings.
std::string HexOf(const TDigestAlgorithm& digest) {
  return digest.GetHexDigest().ToUtf8String();
}

void Feed(TDigestAlgorithm& digest, std::string_view data) {
  digest.Update(data.data(), data.size());
}

// One expected result: the kind, the input fed in a single Update call, and the expected lowercase
// hex text.
struct TVector {
  TKind kind;
  std::string_view input;
  const char* hex;
};

const TVector kVectors[] = {
    {TDigestAlgorithm::kMD5, "", "d41d8cd98f00b204e9800998ecf8427e"},
    {TDigestAlgorithm::kMD5, "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {TDigestAlgorithm::kMD5, "The quick brown fox jumps over the lazy dog",
     "9e107d9d372bb6826bd81d3542a419d6"},
    {TDigestAlgorithm::kSHA1, "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    {TDigestAlgorithm::kSHA1, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
    {TDigestAlgorithm::kSHA1, "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
};

TEST(DigestAlgorithmTest, KnownVectorsAsHexAndBytes) {
  for (const TVector& vector : kVectors) {
    SCOPED_TRACE(vector.input);
    TRefPtr<TDigestAlgorithm> digest = TDigestAlgorithm::Create(vector.kind);
    ASSERT_TRUE(digest);
    Feed(*digest, vector.input);
    EXPECT_EQ(HexOf(*digest), vector.hex);

    TArray<unsigned char> bytes;
    digest->GetDigest(bytes);
    ASSERT_EQ(bytes.GetCount(), digest->GetDigestSize());
    std::string fromBytes;
    // Formats each byte as two lowercase hex digits, so the raw bytes must spell the same text
    // that GetHexDigest returns.
    for (int i = 0; i < bytes.GetCount(); ++i) {
      char pair[3];
      std::snprintf(pair, sizeof pair, "%02x", bytes[i]);
      fromBytes += pair;
    }
    EXPECT_EQ(fromBytes, vector.hex);
  }
}

TEST(DigestAlgorithmTest, SizesAndKinds) {
  TRefPtr<TDigestAlgorithm> md5 = TDigestAlgorithm::Create(TDigestAlgorithm::kMD5);
  TRefPtr<TDigestAlgorithm> sha1 = TDigestAlgorithm::Create(TDigestAlgorithm::kSHA1);
  EXPECT_EQ(md5->GetDigestSize(), 16);
  EXPECT_EQ(sha1->GetDigestSize(), 20);
  EXPECT_EQ(md5->GetHexDigest().GetLength(), 32);
  EXPECT_EQ(sha1->GetHexDigest().GetLength(), 40);
  EXPECT_NE(dynamic_cast<TMD5DigestAlgorithm*>(md5.Get()), nullptr);
  EXPECT_NE(dynamic_cast<TSHA1DigestAlgorithm*>(sha1.Get()), nullptr);
  // A count of one means the returned pointer is the only owner.
  EXPECT_EQ(md5->GetReferenceCount(), 1u);
  // Digest objects come from the private heap, not the small-block pools.
  EXPECT_TRUE(SPrivateHeap().Owns(md5.Get()));
  EXPECT_TRUE(SPrivateHeap().Owns(sha1.Get()));

  // Kinds outside the two named ones give a null pointer rather than an object.
  EXPECT_FALSE(TDigestAlgorithm::Create(static_cast<TKind>(2)));
  EXPECT_FALSE(TDigestAlgorithm::Create(static_cast<TKind>(-1)));
}

// Reading the digest does not end the computation: a later read covers all
// data fed until then.
TEST(DigestAlgorithmTest, DigestOfTheDataSoFar) {
  for (TKind kind : {TDigestAlgorithm::kMD5, TDigestAlgorithm::kSHA1}) {
    TRefPtr<TDigestAlgorithm> whole = TDigestAlgorithm::Create(kind);
    Feed(*whole, "abc");
    TRefPtr<TDigestAlgorithm> prefix = TDigestAlgorithm::Create(kind);
    Feed(*prefix, "ab");

    TRefPtr<TDigestAlgorithm> pieces = TDigestAlgorithm::Create(kind);
    Feed(*pieces, "ab");
    EXPECT_EQ(HexOf(*pieces), HexOf(*prefix));
    // Reading the same digest twice gives the same text, so a read leaves the running state as it
    // was.
    EXPECT_EQ(HexOf(*pieces), HexOf(*prefix));
    // An empty update changes nothing.
    pieces->Update(nullptr, 0);
    Feed(*pieces, "c");
    EXPECT_EQ(HexOf(*pieces), HexOf(*whole));
  }
}

TEST(DigestAlgorithmTest, MillionAsInUnevenPieces) {
  const std::string block(997, 'a');
  TRefPtr<TDigestAlgorithm> md5 = TDigestAlgorithm::Create(TDigestAlgorithm::kMD5);
  TRefPtr<TDigestAlgorithm> sha1 = TDigestAlgorithm::Create(TDigestAlgorithm::kSHA1);
  // 997 is not a multiple of the 64-byte block both algorithms use, so pieces end at shifting
  // offsets inside a block: 1003 pieces of 997 make 999991 bytes, and a last piece of 9 bytes
  // completes the million.
  std::size_t left = 1000000;
  while (left > 0) {
    const std::size_t piece = std::min(left, block.size());
    md5->Update(block.data(), piece);
    sha1->Update(block.data(), piece);
    left -= piece;
  }
  EXPECT_EQ(HexOf(*md5), "7707d6ae4e027c70eea2a935c2296f21");
  EXPECT_EQ(HexOf(*sha1), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
}

// The output array is replaced, so a buffer it shared with another array is
// left alone.
TEST(DigestAlgorithmTest, OutputArrayIsReplacedNotWrittenThrough) {
  TArray<unsigned char> shared(3);
  unsigned char* data = shared.MakeUnique();
  data[0] = 1, data[1] = 2, data[2] = 3;
  // digest starts as a copy of shared, holding the same three bytes.
  TArray<unsigned char> digest = shared;

  TDigestAlgorithm::Create(TDigestAlgorithm::kSHA1)->GetDigest(digest);
  EXPECT_EQ(digest.GetCount(), 20);
  // Equals the first byte of the empty-input SHA1 vector in kVectors.
  EXPECT_EQ(digest[0], 0xda);
  ASSERT_EQ(shared.GetCount(), 3);
  EXPECT_EQ(shared[0], 1);
  EXPECT_EQ(shared[2], 3);
}

} // namespace
