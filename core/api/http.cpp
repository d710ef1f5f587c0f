/*
 * CancelSignal is a one-shot flag whose registered callbacks run when it fires. A Deadline owns
 * its own signal_, which it cancels from a timer thread when the timeout passes or when the
 * caller's signal fires. CurlTransport::send drives one transfer through a curl multi handle,
 * watches req.cancel, and collects the body and headers into a Transfer. The expected order is:
 * armDeadline, pass its signal as req.cancel, send, then release.
 */
#include "core/api/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <mutex>

namespace dravona {

// Callbacks run while mu_ is held, so they must not call back into this same signal. A second
// cancel does nothing.
void CancelSignal::cancel() {
  std::lock_guard lock(mu_);
  if (canceled_) return;
  canceled_ = true;
  for (auto& [_, fn] : callbacks_) fn();
}

bool CancelSignal::canceled() const {
  std::lock_guard lock(mu_);
  return canceled_;
}

int CancelSignal::onCancel(std::function<void()> fn) {
  std::lock_guard lock(mu_);
  // On an already-canceled signal, fn runs at once and 0 is returned. Callers test for 0 before
  // detaching.
  if (canceled_) {
    fn();
    return 0;
  }
  int id = next_++;
  callbacks_.emplace(id, std::move(fn));
  return id;
}

void CancelSignal::detach(int id) {
  std::lock_guard lock(mu_);
  callbacks_.erase(id);
}

Deadline::Deadline(int64_t timeoutMs, std::shared_ptr<CancelSignal> caller)
    : caller_(std::move(caller)) {
  if (caller_) {
    // The forwarding callback holds its own copy of signal_, so it stays valid for as long as the
    // caller's signal keeps it.
    auto own = signal_;
    forward_ = caller_->onCancel([own] { own->cancel(); });
  }
  if (timeoutMs > 0) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The thread captures this. release() joins it, and the destructor calls release(), so the
    // thread never outlives the Deadline.
    timer_ = std::thread([this, until] {
      std::unique_lock lock(mu_);
      // wait_until returns true when released_ was set in time, and then no timeout is recorded.
      if (cv_.wait_until(lock, until, [this] { return released_; })) return;
      timedOut_ = true;
      lock.unlock();
      signal_->cancel();
    });
  }
}

Deadline::~Deadline() { release(); }

bool Deadline::timedOut() const {
  std::lock_guard lock(mu_);
  return timedOut_;
}

// Can be called more than once: a joined thread is not joinable, and forward_ is reset to 0.
void Deadline::release() {
  {
    std::lock_guard lock(mu_);
    released_ = true;
  }
  cv_.notify_all();
  if (timer_.joinable()) timer_.join();
  if (caller_ && forward_) caller_->detach(forward_);
  forward_ = 0;
}

std::unique_ptr<Deadline> armDeadline(int64_t timeoutMs, std::shared_ptr<CancelSignal> caller) {
  return std::make_unique<Deadline>(timeoutMs, std::move(caller));
}

namespace {

// Replies larger than this are cut off as failures: no server answer is this big.
constexpr size_t MAX_REPLY_BYTES = size_t{512} * 1024 * 1024;

struct Transfer {
  HttpResponse response;
  bool tooLarge = false;
};

// Returning less than len makes curl abort the transfer with a write error. tooLarge records that
// this cap, not the network, was the cause.
size_t onBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  if (t->response.body.size() + len > MAX_REPLY_BYTES) {
    t->tooLarge = true;
    return 0;
  }
  t->response.body.append(data, len);
  return len;
}

// A status line clears the collected headers, so only the final response's headers remain. Names
// are lowercased and values trimmed. Lines without a colon, such as the closing blank line, are
// skipped.
size_t onHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  std::string line(data, len);
  if (line.rfind("HTTP/", 0) == 0) {
    t->response.headers.clear();  // a new status line (e.g. after 100 Continue)
    return len;
  }
  size_t colon = line.find(':');
  if (colon == std::string::npos) return len;
  std::string name = line.substr(0, colon);
  std::transform(name.begin(), name.end(), name.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  std::string value = line.substr(colon + 1);
  size_t a = value.find_first_not_of(" \t");
  size_t b = value.find_last_not_of(" \t\r\n");
  value = a == std::string::npos ? "" : value.substr(a, b - a + 1);
  t->response.headers.emplace_back(std::move(name), std::move(value));
  return len;
}

}  // namespace

// curl_global_init runs once per process, however many transports are created.
CurlTransport::CurlTransport() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

HttpResponse CurlTransport::send(const HttpRequest& req) {
  Transfer t;
  if (req.cancel && req.cancel->canceled()) {
    t.response.transportError = "cancelled before sending";
    return t.response;
  }
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (!easy || !multi) {
    if (easy) curl_easy_cleanup(easy);
    if (multi) curl_multi_cleanup(multi);
    t.response.transportError = "curl could not start";
    return t.response;
  }
  curl_slist* headers = nullptr;
  for (const auto& [k, v] : req.headers)
    headers = curl_slist_append(headers, (k + ": " + v).c_str());
  // An empty Expect header stops curl from sending Expect: 100-continue before the body.
  if (req.body) headers = curl_slist_append(headers, "Expect:");

  curl_easy_setopt(easy, CURLOPT_URL, req.url.c_str());
  curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, req.method.c_str());
  // CUSTOMREQUEST only changes the method text. NOBODY keeps curl from waiting for a HEAD body.
  if (req.method == "HEAD") curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
  if (req.body) {
    // curl does not copy POSTFIELDS, so req.body must stay alive until the transfer ends.
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, req.body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body->size()));
  }
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);
  // Redirects are not followed. A 3xx comes back as the reply, and kindForStatus treats it as
  // Server.
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  // gzip only: offered every encoding, the shop server picks brotli at its top quality, which
  // costs it far more time per page than sending the page takes.
  curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip");
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, onBody);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, onHeader);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, &t);
  curl_multi_add_handle(multi, easy);

  int wake = 0;
  // The wakeup breaks curl_multi_poll early so a cancel is seen at once. If the signal is already
  // canceled, the wakeup runs now and 0 is returned.
  if (req.cancel) wake = req.cancel->onCancel([multi] { curl_multi_wakeup(multi); });

  CURLcode result = CURLE_OK;
  bool done = false;
  bool canceled = false;
  // Each turn checks for cancellation, advances the transfer, reads completion messages, then
  // polls for up to 1000 ms.
  while (!done) {
    if (req.cancel && req.cancel->canceled()) {
      canceled = true;
      break;
    }
    int running = 0;
    CURLMcode mc = curl_multi_perform(multi, &running);
    if (mc != CURLM_OK) {
      result = CURLE_FAILED_INIT;
      break;
    }
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE) {
        result = msg->data.result;
        done = true;
      }
    }
    // running reaching 0 without a DONE message also ends the loop, with result left at CURLE_OK.
    if (done || running == 0) {
      done = true;
      break;
    }
    curl_multi_poll(multi, nullptr, 0, 1000, nullptr);
  }
  if (req.cancel && wake) req.cancel->detach(wake);

  if (canceled) {
    t.response.transportError = "cancelled";
  } else if (result != CURLE_OK) {
    t.response.transportError = t.tooLarge ? "reply too large" : curl_easy_strerror(result);
  } else {
    long status = 0;
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
    t.response.status = static_cast<int>(status);
    // Only a positive status counts as a reply. Anything else is treated by the client as a
    // network failure.
    t.response.replied = status > 0;
  }
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  curl_slist_free_all(headers);
  // On failure, partial body and headers are dropped so nothing half-received reaches the caller.
  if (!t.response.replied) {
    t.response.body.clear();
    t.response.headers.clear();
  }
  return t.response;
}

}  // namespace dravona
