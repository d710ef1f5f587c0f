// Test signing of update packages (the private half never leaves the test).
#include "update_signer.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <stdexcept>

#include "shell/updater_signature.h"

namespace dravona::test {

namespace {
// key_ is kept as void* so the header needs no OpenSSL include. This casts it back.
EVP_PKEY* pkey(void* p) { return static_cast<EVP_PKEY*>(p); }

// Produces uppercase hex, high nibble first, two digits per byte. For example, 0x3A becomes "3A".
std::string hex(std::string_view bytes) {
  static const char* DIGITS = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out += DIGITS[c >> 4];
    out += DIGITS[c & 15];
  }
  return out;
}
}  // namespace

UpdateSigner::UpdateSigner() {
  EVP_PKEY* k = nullptr;
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr);
  if (!ctx || EVP_PKEY_keygen_init(ctx) != 1 || EVP_PKEY_keygen(ctx, &k) != 1) {
    throw std::runtime_error("ed25519 keygen");
  }
  EVP_PKEY_CTX_free(ctx);
  key_ = k;
  keyId_.resize(8);
  // The 8 random bytes go into the public key and into every signature. A signature from a
  // different UpdateSigner therefore also carries a different id.
  RAND_bytes(reinterpret_cast<unsigned char*>(keyId_.data()), 8);
}

UpdateSigner::~UpdateSigner() { EVP_PKEY_free(pkey(key_)); }

std::string UpdateSigner::publicKeySetting() const {
  unsigned char pub[32];
  size_t len = sizeof pub;
  EVP_PKEY_get_raw_public_key(pkey(key_), pub, &len);
  // The raw key is "Ed", the 8-byte id and the 32-byte public key, 42 bytes in all. The comment
  // line shows the id in hex with its last byte first. The two-line file is then Base64-encoded
  // once more as a whole.
  std::string raw = "Ed" + keyId_ + std::string(reinterpret_cast<char*>(pub), len);
  std::string file = "untrusted comment: public key " +
                     hex(std::string(keyId_.rbegin(), keyId_.rend())) + "\n" + base64Encode(raw) +
                     "\n";
  return base64Encode(file);
}

std::string UpdateSigner::rawSign(std::string_view message) const {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  unsigned char sig[64];
  size_t len = sizeof sig;
  // No digest is given because Ed25519 signs the whole message in one pass. The signature is 64
  // bytes.
  EVP_DigestSignInit(ctx, nullptr, nullptr, nullptr, pkey(key_));
  EVP_DigestSign(ctx, sig, &len, reinterpret_cast<const unsigned char*>(message.data()),
                 message.size());
  EVP_MD_CTX_free(ctx);
  return std::string(reinterpret_cast<char*>(sig), len);
}

std::string UpdateSigner::sign(std::string_view data, bool prehashed,
                               std::string_view trustedComment) const {
  std::string message(data);
  // When prehashed, the 64-byte BLAKE2b-512 digest is signed instead of the data, and the
  // signature is tagged "ED" rather than "Ed".
  if (prehashed) {
    unsigned char digest[64];
    unsigned int n = 0;
    EVP_Digest(data.data(), data.size(), digest, &n, EVP_blake2b512(), nullptr);
    message.assign(reinterpret_cast<char*>(digest), n);
  }
  std::string sig = rawSign(message);
  // The second signature covers the data signature followed by the trusted comment. Changing the
  // comment breaks it even though the data signature still verifies.
  std::string global = rawSign(sig + std::string(trustedComment));
  std::string file = "untrusted comment: signature from the test key\n" +
                     base64Encode(std::string(prehashed ? "ED" : "Ed") + keyId_ + sig) + "\n" +
                     "trusted comment: " + std::string(trustedComment) + "\n" +
                     base64Encode(global) + "\n";
  return base64Encode(file);
}

std::string UpdateSigner::signWithAlteredComment(std::string_view data) const {
  // Decodes its own sign() output and swaps "file:dravona" for text of the same length. The second
  // signature then no longer matches the comment.
  std::string file = *base64Decode(sign(data));
  size_t at = file.find("file:dravona");
  file.replace(at, 12, "file:lainnya");
  return base64Encode(file);
}

}  // namespace dravona::test
