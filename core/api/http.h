// The small HTTP interface the API client speaks through, so tests can put faults between
// the client and the server. CurlTransport is the real one.
//
//   auto cancel = std::make_shared<CancelSignal>();
//   Deadline deadline = armDeadline(15000, cancel);   // cancels the request when it fires
//   HttpResponse r = transport.send({.method = "GET", .url = url, .cancel = deadline.signal()});
//   if (!r.replied && deadline.timedOut()) ...
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace dravona {

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

// A cancellation flag that others can wait on. Callbacks run once, on the cancelling thread.
class CancelSignal {
 public:
  void cancel();
  bool canceled() const;
  // Runs `fn` at once when already cancelled, else on cancel(); detach() before `fn`'s
  // captures die. detach waits for a callback that is running.
  int onCancel(std::function<void()> fn);
  void detach(int id);

 private:
  mutable std::mutex mu_;
  bool canceled_ = false;
  int next_ = 1;
  std::map<int, std::function<void()>> callbacks_;
};

// The request's own cancellation: fired by the caller's signal or by the deadline's timer.
class Deadline {
 public:
  Deadline(int64_t timeoutMs, std::shared_ptr<CancelSignal> caller);
  ~Deadline();
  Deadline(const Deadline&) = delete;
  Deadline& operator=(const Deadline&) = delete;

  const std::shared_ptr<CancelSignal>& signal() const { return signal_; }
  bool timedOut() const;
  // Stops the timer and the forwarding of the caller's signal.
  void release();

 private:
  std::shared_ptr<CancelSignal> signal_ = std::make_shared<CancelSignal>();
  std::shared_ptr<CancelSignal> caller_;
  int forward_ = 0;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  bool timedOut_ = false;
  std::thread timer_;
};

// A positive finite deadline arms the timer; 0 or less means none.
std::unique_ptr<Deadline> armDeadline(int64_t timeoutMs, std::shared_ptr<CancelSignal> caller);

struct HttpRequest {
  std::string method = "GET";
  std::string url{};
  HttpHeaders headers{};
  std::optional<std::string> body{};
  std::shared_ptr<CancelSignal> cancel{};
};

struct HttpResponse {
  bool replied = false;  // false: no reply arrived (refused, cut, cancelled)
  int status = 0;
  HttpHeaders headers;  // names in lower case
  std::string body;
  std::string transportError;  // why no reply arrived, for logs
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Blocks until the reply, a failure or the request's cancellation. Never throws.
  virtual HttpResponse send(const HttpRequest& request) = 0;
};

// libcurl: certificate checks on, redirects never followed (they would carry the token
// elsewhere), only http and https, cancellation at once through the multi handle's wake-up.
class CurlTransport final : public HttpTransport {
 public:
  CurlTransport();
  HttpResponse send(const HttpRequest& request) override;
};

}  // namespace dravona
