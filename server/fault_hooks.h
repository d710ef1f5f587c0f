// Faults the sync tests arm over "/__test/…" on a server started with the test flag: fail the
// Nth request to a path, delay a path, drop the connection after a request has committed.
//
//   hooks.armFail("/sync/push", 2, 503);  // the second push from now answers 503
//   hooks.armDropAfterCommit("/sync/push", 1);
#pragma once

#include <mutex>
#include <string>
#include <vector>

namespace dravona::server {

class FaultHooks {
 public:
  struct Before {
    int failStatus = 0;  // above 0: answer this status without running the handler
    int delayMs = 0;
  };

  void armFail(const std::string& path, int nth, int status);
  void armDelay(const std::string& path, int ms);
  void armDropAfterCommit(const std::string& path, int count);
  void clear();

  // Called once per request before its handler runs.
  Before beforeRequest(const std::string& path);
  // Called after the handler committed: true when the reply must be cut off.
  bool dropAfterCommit(const std::string& path);

 private:
  struct Rule {
    std::string path;
    enum { FAIL, DELAY, DROP } kind;
    int count;  // FAIL: requests left until the failing one; DROP: drops left
    int value;  // FAIL: status; DELAY: milliseconds
  };
  std::mutex mu_;
  std::vector<Rule> rules_;
};

}  // namespace dravona::server
