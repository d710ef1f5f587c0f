// Verification of update package signatures with OpenSSL (Ed25519, BLAKE2b-512).
#include "shell/updater_signature.h"

#include <openssl/evp.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace dravona {

namespace {

// Strips only space, newline, carriage return and tab from both ends; inner characters are left
// for base64Decode to reject.
std::string_view trim(std::string_view s) {
  while (!s.empty() &&
         (s.front() == ' ' || s.front() == '\n' || s.front() == '\r' || s.front() == '\t')) {
    s.remove_prefix(1);
  }
  while (!s.empty() &&
         (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) {
    s.remove_suffix(1);
  }
  return s;
}

// Splits on '\n', drops one trailing '\r' per line and then any empty lines at the end. "a\nb\n"
// gives two lines, but an empty line in the middle is kept and changes the count the callers
// check.
std::vector<std::string_view> lines(std::string_view text) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    out.push_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  while (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

// Ed25519 needs the one-shot EVP_DigestVerify with no digest given at init. The 64-byte check also
// covers the global signature, whose length is not checked before this call.
bool ed25519Verify(const UpdatePublicKey& key, std::string_view signature, std::string_view msg) {
  if (signature.size() != 64) return false;
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> pkey(
      EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key.key.data(), key.key.size()),
      EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  if (!pkey || !ctx) return false;
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(signature.data()),
                          signature.size(), reinterpret_cast<const unsigned char*>(msg.data()),
                          msg.size()) == 1;
}

std::optional<std::string> blake2b512(std::string_view data) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  if (EVP_Digest(data.data(), data.size(), digest, &size, EVP_blake2b512(), nullptr) != 1) {
    return std::nullopt;
  }
  return std::string(reinterpret_cast<char*>(digest), size);
}

constexpr std::string_view UNTRUSTED = "untrusted comment: ";
constexpr std::string_view TRUSTED = "trusted comment: ";

}  // namespace

// Needs a length divisible by 4, at most two trailing '=' and nothing but '=' after the first one.
// EVP_DecodeBlock counts padding as zero bytes, so the pad count is subtracted: "QQ==" decodes to
// 3 bytes and is cut back to 1. Empty text gives an empty string.
std::optional<std::string> base64Decode(std::string_view text) {
  text = trim(text);
  if (text.size() % 4 != 0) return std::nullopt;
  size_t pad = std::min(text.find('='), text.size());
  if (text.size() - pad > 2) return std::nullopt;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    bool ok = i >= pad ? c == '='
                       : (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '+' || c == '/';
    if (!ok) return std::nullopt;
  }
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()),
                          static_cast<int>(text.size()));
  if (n < 0) return std::nullopt;
  out.resize(static_cast<size_t>(n) - (text.size() - pad));
  return out;
}

std::string base64Encode(std::string_view bytes) {
  // Reserves one extra byte for the NUL that EVP_EncodeBlock writes, then cuts it off. Example: 4
  // bytes need (4+2)/3*4 = 8 characters, plus 1.
  std::string out((bytes.size() + 2) / 3 * 4 + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()),
                          static_cast<int>(bytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

// The setting decodes to two lines: a comment line and a Base64 key of 42 bytes. Those bytes are a
// 2-byte "Ed" tag, an 8-byte key id and the 32-byte public key.
std::optional<UpdatePublicKey> parseUpdatePublicKey(std::string_view setting) {
  auto file = base64Decode(setting);
  if (!file) return std::nullopt;
  auto ls = lines(*file);
  if (ls.size() != 2 || ls[0].substr(0, UNTRUSTED.size()) != UNTRUSTED) return std::nullopt;
  auto raw = base64Decode(ls[1]);
  if (!raw || raw->size() != 42 || raw->substr(0, 2) != "Ed") return std::nullopt;
  UpdatePublicKey key;
  std::copy(raw->begin() + 2, raw->begin() + 10, key.keyId.begin());
  std::copy(raw->begin() + 10, raw->end(), key.key.begin());
  return key;
}

bool verifyUpdateSignature(const UpdatePublicKey& key, std::string_view signature,
                           std::string_view data) {
  auto file = base64Decode(signature);
  if (!file) return false;
  auto ls = lines(*file);
  if (ls.size() != 4 || ls[0].substr(0, UNTRUSTED.size()) != UNTRUSTED ||
      ls[2].substr(0, TRUSTED.size()) != TRUSTED) {
    return false;
  }
  auto raw = base64Decode(ls[1]);
  auto global = base64Decode(ls[3]);
  if (!raw || raw->size() != 74 || !global) return false;
  std::string_view algorithm = std::string_view(*raw).substr(0, 2);
  std::string_view keyId = std::string_view(*raw).substr(2, 8);
  std::string_view sig = std::string_view(*raw).substr(10);
  if (keyId != std::string_view(reinterpret_cast<const char*>(key.keyId.data()), 8)) return false;
  std::optional<std::string> digest;
  // "ED" signs the BLAKE2b-512 digest of the data, "Ed" signs the data itself; any other tag
  // fails.
  if (algorithm == "ED") {
    digest = blake2b512(data);
    if (!digest) return false;
  } else if (algorithm != "Ed") {
    return false;
  }
  if (!ed25519Verify(key, sig, digest ? std::string_view(*digest) : data)) return false;
  std::string trusted = std::string(sig) + std::string(ls[2].substr(TRUSTED.size()));
  return ed25519Verify(key, *global, trusted);
}

}  // namespace dravona
