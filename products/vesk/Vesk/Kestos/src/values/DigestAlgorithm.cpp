/*
 * Computes MD5 and SHA-1 digests through OpenSSL's EVP interface. Each algorithm object owns one
 * context started in its constructor; Update feeds bytes into it and GetDigest finishes a copy, so
 * a digest can be taken mid-stream and hashing can go on. The two EVP_MD objects are fetched once
 * per process and kept. Every OpenSSL failure raises a fatal error naming the algorithm, and a
 * failed context allocation raises the out-of-memory error.
 */
#include "Kestos/values/DigestAlgorithm.h"

#include "Kestos/errors/FatalError.h"

#include <openssl/evp.h>

namespace {

// Never returns, so callers free what they own before calling it.
[[noreturn]] void DigestFailed(const char* name) {
  SRaiseFatalError(TString("Message digest ") + name + " failed in OpenSSL");
}

// Fetched once: an implicit fetch on every initialisation costs more than
// hashing a short message.
const EVP_MD* FetchDigest(const char* name) {
  const EVP_MD* digest = EVP_MD_fetch(nullptr, name, nullptr);
  if (!digest)
    DigestFailed(name);
  return digest;
}

const EVP_MD* MD5Digest() {
  // Static initialisation fetches at most once, even with concurrent first callers, and the
  // fetched digest is never freed.
  static const EVP_MD* const sDigest = FetchDigest("MD5");
  return sDigest;
}

const EVP_MD* SHA1Digest() {
  static const EVP_MD* const sDigest = FetchDigest("SHA1");
  return sDigest;
}

EVP_MD_CTX* NewContext() {
  EVP_MD_CTX* context = EVP_MD_CTX_new();
  if (!context)
    SFatalOutOfMemory();
  return context;
}

EVP_MD_CTX* StartContext(const EVP_MD* digest, const char* name) {
  EVP_MD_CTX* context = NewContext();
  if (EVP_DigestInit_ex(context, digest, nullptr) != 1) {
    // Freed first because DigestFailed does not return.
    EVP_MD_CTX_free(context);
    DigestFailed(name);
  }
  return context;
}

void UpdateContext(EVP_MD_CTX* context, const void* data, std::size_t byteCount, const char* name) {
  // A zero-byte update is skipped without calling OpenSSL, so data may be null when byteCount is
  // 0.
  if (byteCount != 0 && EVP_DigestUpdate(context, data, byteCount) != 1)
    DigestFailed(name);
}

// Finishes a copy, so that the running context can take more data.
void FinishCopy(const EVP_MD_CTX* context, int size, TArray<unsigned char>& digest,
                const char* name) {
  // The length OpenSSL writes must equal the expected size, otherwise the result counts as a
  // failure.
  digest = TArray<unsigned char>(size);
  EVP_MD_CTX* copy = NewContext();
  unsigned int written = 0;
  const bool ok = EVP_MD_CTX_copy_ex(copy, context) == 1 &&
                  EVP_DigestFinal_ex(copy, digest.MakeUnique(), &written) == 1 &&
                  written == static_cast<unsigned int>(size);
  // The copy is freed on both paths before any fatal error is raised.
  EVP_MD_CTX_free(copy);
  if (!ok)
    DigestFailed(name);
}

} // namespace

TRefPtr<TDigestAlgorithm> TDigestAlgorithm::Create(TKind kind) {
  switch (kind) {
  case kMD5:
    return new TMD5DigestAlgorithm;
  case kSHA1:
    return new TSHA1DigestAlgorithm;
  }
  // A kind outside the switch yields a null pointer.
  return nullptr;
}

TString TDigestAlgorithm::GetHexDigest() const {
  TArray<unsigned char> digest;
  GetDigest(digest);
  return SToHexString(digest);
}

// Allocation goes through SAllocateOrDie, and release goes through SFreeIfSet.
void* TDigestAlgorithm::operator new(std::size_t size) {
  return SAllocateOrDie(size);
}

void TDigestAlgorithm::operator delete(void* block) noexcept {
  SFreeIfSet(block);
}

// Construction either yields a started context or raises a fatal error, so Update and GetDigest
// never see a null context.
TMD5DigestAlgorithm::TMD5DigestAlgorithm() : mContext(StartContext(MD5Digest(), "MD5")) {}

TMD5DigestAlgorithm::~TMD5DigestAlgorithm() {
  EVP_MD_CTX_free(mContext);
}

void TMD5DigestAlgorithm::Update(const void* data, std::size_t byteCount) {
  UpdateContext(mContext, data, byteCount, "MD5");
}

void TMD5DigestAlgorithm::GetDigest(TArray<unsigned char>& digest) const {
  FinishCopy(mContext, kDigestSize, digest, "MD5");
}

TSHA1DigestAlgorithm::TSHA1DigestAlgorithm() : mContext(StartContext(SHA1Digest(), "SHA-1")) {}

TSHA1DigestAlgorithm::~TSHA1DigestAlgorithm() {
  EVP_MD_CTX_free(mContext);
}

void TSHA1DigestAlgorithm::Update(const void* data, std::size_t byteCount) {
  UpdateContext(mContext, data, byteCount, "SHA-1");
}

void TSHA1DigestAlgorithm::GetDigest(TArray<unsigned char>& digest) const {
  FinishCopy(mContext, kDigestSize, digest, "SHA-1");
}
