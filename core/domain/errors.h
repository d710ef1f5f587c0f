// Errors that end an operation and carry the Indonesian sentence the user sees.
//
//   if (qty <= 0) throw UserError("Jumlah harus lebih dari 0.");
// Expected failures of I/O or the network are values (see each module's result type);
// UserError is for validation that stops the action the user asked for.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace dravona {

class UserError : public std::runtime_error {
 public:
  explicit UserError(const std::string& message, nlohmann::json extra = nullptr)
      : std::runtime_error(message), extra_(std::move(extra)) {}
  // Extra named fields that travel with the message to the UI (e.g. a `code`).
  const nlohmann::json& extra() const { return extra_; }

 private:
  nlohmann::json extra_;
};

}  // namespace dravona
