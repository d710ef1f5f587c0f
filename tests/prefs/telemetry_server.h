// The shop server's "/telemetry" as the transport sees it: every body kept, and the statuses the
// test queues answered in order (200 once they run out).
#pragma once

#include <deque>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/api/http.h"

namespace dravona::testing {

struct TelemetryServer : HttpTransport {
  std::vector<nlohmann::json> bodies;
  std::deque<HttpResponse> replies;
  void answer(int status, std::string body = "{}") {
    replies.push_back({true, status, {}, std::move(body), ""});
  }
  HttpResponse send(const HttpRequest& request) override {
    bodies.push_back(nlohmann::json::parse(request.body.value_or("null")));
    if (replies.empty()) return {true, 200, {}, "{}", ""};
    HttpResponse r = replies.front();
    replies.pop_front();
    return r;
  }
};

}  // namespace dravona::testing
