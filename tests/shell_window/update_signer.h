// A throw-away update signing key for tests: the public-key setting and signatures in the
// signing tool's text format, made with OpenSSL.
#pragma once

#include <string>
#include <string_view>

namespace dravona::test {

class UpdateSigner {
 public:
  UpdateSigner();
  ~UpdateSigner();
  UpdateSigner(const UpdateSigner&) = delete;
  UpdateSigner& operator=(const UpdateSigner&) = delete;

  // Base64 of the two-line public-key file, as the build setting holds it.
  std::string publicKeySetting() const;
  // Base64 of the four-line signature file of `data`. prehashed: "ED" (BLAKE2b-512) else "Ed".
  std::string sign(std::string_view data, bool prehashed = true,
                   std::string_view trustedComment = "timestamp:1765843200\tfile:dravona") const;
  // A signature whose trusted comment was changed after signing.
  std::string signWithAlteredComment(std::string_view data) const;
  std::string keyId() const { return keyId_; }

 private:
  std::string rawSign(std::string_view message) const;
  void* key_;  // EVP_PKEY*
  std::string keyId_;
};

}  // namespace dravona::test
