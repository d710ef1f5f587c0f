// Signatures of update packages: Ed25519 in the signing tool's two-line text format.
//
// The public key setting is the Base64 form of the key file:
//   untrusted comment: <text naming the key id>
//   <Base64 of "Ed" + key id (8 bytes) + Ed25519 public key (32 bytes)>
// A signature (as the update manifest carries it) is the Base64 form of the signature file:
//   untrusted comment: <text>
//   <Base64 of "Ed" or "ED" + key id (8 bytes) + signature (64 bytes)>
//   trusted comment: <text>
//   <Base64 of the signature over (signature bytes + trusted comment text)>
// "Ed" signs the package itself, "ED" its BLAKE2b-512 digest. Both lines are checked.
//
//   auto key = parseUpdatePublicKey(appConfig().updater.pubkey);
//   if (!key || !verifyUpdateSignature(*key, manifestSignature, packageBytes)) refuse();
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace dravona {

struct UpdatePublicKey {
  std::array<unsigned char, 8> keyId{};
  std::array<unsigned char, 32> key{};
};

// Strict standard Base64 (RFC 4648 with padding); whitespace at the ends is ignored.
std::optional<std::string> base64Decode(std::string_view text);
std::string base64Encode(std::string_view bytes);

// The key from its setting; nullopt when the setting is empty or malformed.
std::optional<UpdatePublicKey> parseUpdatePublicKey(std::string_view setting);

// True only when the signature is well formed, made by this key, and valid for `data`.
bool verifyUpdateSignature(const UpdatePublicKey& key, std::string_view signature,
                           std::string_view data);

}  // namespace dravona
