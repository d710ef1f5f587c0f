// What every request handler of the server shares: options, store, clock, signing key,
// the mail outbox and the fault hooks.
#pragma once

#include <memory>
#include <mutex>
#include <string>

#include "core/domain/dates.h"
#include "core/platform/clock.h"
#include "server/fault_hooks.h"
#include "server/rate_limit.h"
#include "server/shop_server.h"
#include "server/store.h"

namespace dravona::server {

// Outgoing mail is appended to a file in the data directory (one JSON object per line);
// there is no mail transport.
class MailOutbox {
 public:
  explicit MailOutbox(std::string path) : path_(std::move(path)) {}
  void send(const std::string& to, const std::string& subject, const std::string& body);

 private:
  std::string path_;
  std::mutex mu_;
};

struct ServerContext {
  ServerOptions options;
  std::unique_ptr<Store> store;
  const Clock& clock;
  std::string signingKey;
  MailOutbox mail;
  FaultHooks hooks;
  Brakes brakes;

  ServerContext(ServerOptions o, std::unique_ptr<Store> s, const Clock& c, std::string key,
                std::string mailPath)
      : options(std::move(o)),
        store(std::move(s)),
        clock(c),
        signingKey(std::move(key)),
        mail(std::move(mailPath)) {}

  int64_t nowMs() const { return clock.nowMs(); }
  std::string now() const { return isoOf(clock.nowMs()); }
};

}  // namespace dravona::server
