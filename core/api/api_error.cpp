/*
 * Turns failed calls into ApiError values. errorFor is the main path: kindForStatus picks the kind
 * from the status, errorMessageFor picks the message from the body, and the constructor derives
 * the retry verdict from the kind. Verdict errors also get the body's reason. The body readers
 * return a value only when the body is an object and the field has the expected type, so a text,
 * null or array body yields nothing.
 */
#include "core/api/api_error.h"

#include <cmath>

namespace dravona {

// The return after the switch covers a value outside the listed enumerators, such as an integer
// cast to ApiErrorKind.
const char* kindName(ApiErrorKind kind) {
  switch (kind) {
    case ApiErrorKind::Network:
      return "network";
    case ApiErrorKind::Timeout:
      return "timeout";
    case ApiErrorKind::Canceled:
      return "canceled";
    case ApiErrorKind::Unauthorized:
      return "unauthorized";
    case ApiErrorKind::Forbidden:
      return "forbidden";
    case ApiErrorKind::Conflict:
      return "conflict";
    case ApiErrorKind::Verdict:
      return "verdict";
    case ApiErrorKind::RateLimited:
      return "rate-limited";
    case ApiErrorKind::Server:
      return "server";
    case ApiErrorKind::Client:
      return "client";
  }
  return "client";
}

// Exact codes are tested before the ranges, so 422 becomes Verdict rather than Client. For
// example, 503 is Server, 404 is Client, and 0 is Network. Any other value below 400, including
// 302 or a negative number, falls through to Server.
ApiErrorKind kindForStatus(int status) {
  if (status == 0) return ApiErrorKind::Network;
  if (status == 401) return ApiErrorKind::Unauthorized;
  if (status == 403) return ApiErrorKind::Forbidden;
  if (status == 409) return ApiErrorKind::Conflict;
  if (status == 422) return ApiErrorKind::Verdict;
  if (status == 429) return ApiErrorKind::RateLimited;
  if (status >= 500) return ApiErrorKind::Server;
  if (status >= 400) return ApiErrorKind::Client;
  return ApiErrorKind::Server;  // a non-success status below 400 (e.g. a redirect not followed)
}

// Canceled, Forbidden, Conflict, Verdict and Client are not retryable. The comparison is made
// once, in the constructor, and isRetryableError reads the stored field.
bool retryableForKind(ApiErrorKind kind) {
  switch (kind) {
    case ApiErrorKind::Network:
    case ApiErrorKind::Timeout:
    case ApiErrorKind::Unauthorized:
    case ApiErrorKind::RateLimited:
    case ApiErrorKind::Server:
      return true;
    default:
      return false;
  }
}

// retryable is computed from k here only. Assigning kind afterwards does not change it.
ApiError::ApiError(int s, ApiErrorKind k, const std::string& message, json b)
    : std::runtime_error(message),
      status(s),
      kind(k),
      body(std::move(b)),
      retryable(retryableForKind(k)) {}

// The body itself is left out. code, reason and timeoutMs appear only when present.
json ApiError::toJson() const {
  json j{
      {"status", status}, {"kind", kindName(kind)}, {"message", what()}, {"retryable", retryable}};
  if (auto code = apiErrorCode(*this)) j["code"] = *code;
  if (reason) j["reason"] = *reason;
  if (timeoutMs) j["timeoutMs"] = *timeoutMs;
  return j;
}

// Status 0 marks that no reply arrived. The kind alone tells these three failures apart.
ApiError apiNetworkError() { return ApiError(0, ApiErrorKind::Network, NETWORK_ERROR_MESSAGE); }

ApiError apiTimeoutError(int64_t timeoutMs) {
  ApiError e(0, ApiErrorKind::Timeout, TIMEOUT_ERROR_MESSAGE);
  e.timeoutMs = timeoutMs;
  return e;
}

ApiError apiAbortError() { return ApiError(0, ApiErrorKind::Canceled, ABORT_ERROR_MESSAGE); }

namespace {
// Counts every byte that is not a UTF-8 continuation byte (10xxxxxx). For valid UTF-8 this is the
// number of code points: "é" is two bytes but counts as 1.
size_t utf8Length(const std::string& s) {
  size_t n = 0;
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  return n;
}

// An empty string counts as blank, because find_first_not_of returns npos.
bool isBlank(const std::string& s) {
  return s.find_first_not_of(" \t\r\n\f\v") == std::string::npos;
}

std::optional<std::string> nonEmptyText(const json& body, const char* field) {
  if (!body.is_object()) return std::nullopt;
  auto it = body.find(field);
  if (it == body.end() || !it->is_string()) return std::nullopt;
  std::string s = it->get<std::string>();
  // An empty string is treated like a missing field.
  if (s.empty()) return std::nullopt;
  return s;
}
}  // namespace

// The order is fixed. First, a non-empty string `error` field. Next, a string body that is not
// blank and has at most MAX_TEXT_MESSAGE_CHARS characters, so a 201-character text falls through.
// Last, the status fallback, e.g. "Permintaan gagal (500)".
std::string errorMessageFor(int status, const json& body) {
  if (auto e = nonEmptyText(body, "error")) return *e;
  if (body.is_string()) {
    const std::string& text = body.get_ref<const std::string&>();
    if (!isBlank(text) && utf8Length(text) <= MAX_TEXT_MESSAGE_CHARS) return text;
  }
  return "Permintaan gagal (" + std::to_string(status) + ")";
}

ApiError errorFor(int status, const json& body) {
  ApiError e(status, kindForStatus(status), errorMessageFor(status, body), body);
  // The reason is read only for 422 replies. It stays empty when the field is missing, empty or
  // not text.
  if (e.kind == ApiErrorKind::Verdict) e.reason = nonEmptyText(body, "reason");
  return e;
}

bool isRetryableError(const ApiError& e) { return e.retryable; }

// Canceled is excluded, so a call the user aborted is not reported as offline.
bool isOfflineError(const ApiError& e) {
  return e.kind == ApiErrorKind::Network || e.kind == ApiErrorKind::Timeout;
}

std::optional<std::string> apiErrorCode(const ApiError& e) { return nonEmptyText(e.body, "code"); }

// Integers are returned as doubles. NaN or infinite values give nullopt.
std::optional<double> apiErrorNumber(const ApiError& e, const std::string& field) {
  if (!e.body.is_object()) return std::nullopt;
  auto it = e.body.find(field);
  if (it == e.body.end() || !it->is_number()) return std::nullopt;
  double v = it->get<double>();
  if (!std::isfinite(v)) return std::nullopt;
  return v;
}

}  // namespace dravona
