// TDigestAlgorithm: an incremental message digest (MD5 or SHA-1, computed by
// OpenSSL). Data is fed in pieces; the digest of everything fed so far can be
// read at any time, as bytes or as lower-case hexadecimal text, without
// ending the computation. There is no reset: a new message needs a new
// object.
//
// Thread-safety: none; one object is used by one thread at a time.
#pragma once

#include "Kestos/object/TForgetable.h"
#include "Kestos/object/TRefPtr.h"
#include "Kestos/text/TString.h"

#include <cstddef>
#include <cstdint>

struct evp_md_ctx_st;

class TDigestAlgorithm : public TForgetable {
public:
  enum TKind : std::int32_t { kMD5 = 0, kSHA1 = 1 };

  // A new object for the kind; null for any other value.
  static TRefPtr<TDigestAlgorithm> Create(TKind kind);

  TDigestAlgorithm(const TDigestAlgorithm&) = delete;
  TDigestAlgorithm& operator=(const TDigestAlgorithm&) = delete;

  // In bytes.
  virtual int GetDigestSize() const = 0;
  // Any length, 0 included.
  virtual void Update(const void* data, std::size_t byteCount) = 0;
  // Replaces digest by the digest of everything fed so far; feeding may go on.
  virtual void GetDigest(TArray<unsigned char>& digest) const = 0;
  // Two lower-case hexadecimal digits per byte, high half first.
  virtual TString GetHexDigest() const;

  // Digest objects live on the private heap; exhausted memory is fatal.
  static void* operator new(std::size_t size);
  static void operator delete(void* block) noexcept;

protected:
  TDigestAlgorithm() = default;
};

class TMD5DigestAlgorithm final : public TDigestAlgorithm {
public:
  static constexpr int kDigestSize = 16;

  TMD5DigestAlgorithm();
  ~TMD5DigestAlgorithm() override;

  int GetDigestSize() const override { return kDigestSize; }
  void Update(const void* data, std::size_t byteCount) override;
  void GetDigest(TArray<unsigned char>& digest) const override;

private:
  evp_md_ctx_st* mContext;
};

class TSHA1DigestAlgorithm final : public TDigestAlgorithm {
public:
  static constexpr int kDigestSize = 20;

  TSHA1DigestAlgorithm();
  ~TSHA1DigestAlgorithm() override;

  int GetDigestSize() const override { return kDigestSize; }
  void Update(const void* data, std::size_t byteCount) override;
  void GetDigest(TArray<unsigned char>& digest) const override;

private:
  evp_md_ctx_st* mContext;
};
