// The one error type of every call to the shop server: a kind, a retry verdict, the HTTP
// status (0 when no reply arrived), the parsed reply body and the message to show.
//
//   ApiError e = errorFor(409, json{{"error", "Nota sudah ada"}});
//   e.kind == ApiErrorKind::Conflict; e.retryable == false; e.what() == "Nota sudah ada"
//   if (isOfflineError(e)) showOwnOfflineWording();
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace dravona {

using json = nlohmann::json;

enum class ApiErrorKind {
  Network,
  Timeout,
  Canceled,
  Unauthorized,
  Forbidden,
  Conflict,
  Verdict,
  RateLimited,
  Server,
  Client,
};

inline constexpr const char* NETWORK_ERROR_MESSAGE = "Tidak dapat menghubungi server";
inline constexpr const char* TIMEOUT_ERROR_MESSAGE = "Server tidak merespons";
inline constexpr const char* ABORT_ERROR_MESSAGE = "Permintaan dibatalkan";
// Longest reply text that is shown as the message of a failed call (in characters).
inline constexpr size_t MAX_TEXT_MESSAGE_CHARS = 200;

// "network", "timeout", "canceled", "unauthorized", "forbidden", "conflict", "verdict",
// "rate-limited", "server", "client".
const char* kindName(ApiErrorKind kind);
ApiErrorKind kindForStatus(int status);
bool retryableForKind(ApiErrorKind kind);

class ApiError : public std::runtime_error {
 public:
  ApiError(int status, ApiErrorKind kind, const std::string& message, json body = nullptr);

  int status;
  ApiErrorKind kind;
  json body;  // the parsed reply, or null when there was none
  bool retryable;
  std::optional<int64_t> timeoutMs;   // set on timeout errors: the deadline that fired
  std::optional<std::string> reason;  // set on verdict errors when the body names one

  // { "status", "kind", "message", "retryable", "code"? } for the UI and logs (no body).
  json toJson() const;
};

ApiError apiNetworkError();
ApiError apiTimeoutError(int64_t timeoutMs);
ApiError apiAbortError();
// The message of a failed reply: the body's `error` text, else a short non-blank text body,
// else "Permintaan gagal (STATUS)".
std::string errorMessageFor(int status, const json& body);
// The error for a failed reply, of the kind kindForStatus gives.
ApiError errorFor(int status, const json& body);

bool isRetryableError(const ApiError& e);
bool isOfflineError(const ApiError& e);
// The body's `code` when it is a non-empty text.
std::optional<std::string> apiErrorCode(const ApiError& e);
// The body's `field` when it is a finite number.
std::optional<double> apiErrorNumber(const ApiError& e, const std::string& field);

}  // namespace dravona
