// The server under connections that hold on without asking anything: real requests are
// still answered.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "raw_client.h"
#include "server_fixture.h"

using namespace dravona::server::testing;
using dravona::testing::RawConnection;

namespace {

TEST(ServerLoad, RealRequestsAreAnsweredWhileSlowAndIdleConnectionsHoldOn) {
  ServerFixture s;
  Account a = s.registerShop("Toko Sibuk");
  // Owns every connection, idle and slow, so they all stay open until the test ends.
  std::vector<std::unique_ptr<RawConnection>> held;
  // 300 connections opened and never written to.
  for (int i = 0; i < 300; ++i) {
    held.push_back(std::make_unique<RawConnection>(s.port()));
    ASSERT_TRUE(held.back()->ok()) << i;
  }
  std::vector<RawConnection*> slow;
  for (int i = 0; i < 16; ++i) {
    held.push_back(std::make_unique<RawConnection>(s.port()));
    slow.push_back(held.back().get());
    // Sixteen more send only the first byte of a request line.
    slow.back()->send("P");
  }
  std::atomic<bool> done{false};
  // Sends the rest of the request line and a Host header to all sixteen, one byte every 2 s (20
  // ticks of 100 ms). The 43 bytes would take about 86 s, but the short ticks let done stop it
  // within 100 ms.
  std::thread trickle([&] {
    const std::string line = "OST /auth/login HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    for (size_t at = 0; !done && at < line.size(); ++at) {
      for (int tick = 0; tick < 20 && !done; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
      for (auto* c : slow) c->send(line.substr(at, 1));
    }
  });

  int64_t slowestMs = 0;
  // Five real requests 300 ms apart, each timed. The slowest goes to the test report and to
  // stdout.
  for (int i = 0; i < 5; ++i) {
    auto start = std::chrono::steady_clock::now();
    Reply r = s.call("GET", "/me", a.token);
    auto tookMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now() - start)
                      .count();
    slowestMs = std::max<int64_t>(slowestMs, tookMs);
    EXPECT_EQ(r.status, 200) << "request " << i;
    // Generous: the point is an answer at all, not its speed (see the load script).
    EXPECT_LT(tookMs, 4000) << "request " << i;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  RecordProperty("slowestMs", static_cast<int>(slowestMs));
  std::printf("[load] 300 idle + 16 slow connections: slowest real request %lld ms\n",
              static_cast<long long>(slowestMs));
  // The trickle thread writes through pointers owned by held, so it is stopped and joined before
  // held goes away.
  done = true;
  trickle.join();
}

}  // namespace
