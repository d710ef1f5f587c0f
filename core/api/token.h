// Sign-in tokens: where they are kept and what their claims say.
//
// The signed-in token lives in the device-wide store (a private 0600 file); a look-only
// token lives only in memory for the running window and wins while it is held.
//   LayeredTokenStore tokens(deviceTokens, lookOnlyTokens);
//   auto t = tokens.get();                       // look-only first, then signed-in
//   isReadOnlyToken(*t);                          // `ro` true or a non-empty `imp`
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

namespace dravona {

using json = nlohmann::json;

inline constexpr const char* TOKEN_KEY = "dravona.token";
inline constexpr const char* IMPERSONATION_TOKEN_KEY = "dravona.impersonation.token";

// The middle part of a three-part token, base64url-decoded and parsed; nothing when any step
// fails or the result is not an object.
std::optional<json> tokenClaims(const std::string& token);
bool isReadOnlyToken(const std::string& token);
// The token's shop (`tid`), when it names one.
std::optional<std::string> tokenTenantId(const std::string& token);

class TokenStore {
 public:
  virtual ~TokenStore() = default;
  virtual std::optional<std::string> get() const = 0;
  virtual void set(const std::string& token) = 0;
  virtual void clear() = 0;
};

class MemoryTokenStore final : public TokenStore {
 public:
  std::optional<std::string> get() const override;
  void set(const std::string& token) override;
  void clear() override;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> token_;
};

// get: the look-only token when held, else the signed-in one; set and clear act on the
// signed-in token only.
class LayeredTokenStore final : public TokenStore {
 public:
  LayeredTokenStore(std::shared_ptr<TokenStore> signedIn, std::shared_ptr<TokenStore> lookOnly)
      : signedIn_(std::move(signedIn)), lookOnly_(std::move(lookOnly)) {}
  std::optional<std::string> get() const override;
  void set(const std::string& token) override { signedIn_->set(token); }
  void clear() override { signedIn_->clear(); }
  TokenStore& lookOnly() { return *lookOnly_; }

 private:
  std::shared_ptr<TokenStore> signedIn_;
  std::shared_ptr<TokenStore> lookOnly_;
};

}  // namespace dravona
