// Stand-ins for printers, without hardware: a loopback TCP listener that keeps what it
// receives, a pseudo-terminal pair whose far end reads like a serial printer, and a folder of
// fake spooler tools.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sync/server_child.h"

namespace dravona::printer::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Listens on 127.0.0.1 (or ::1) on a free port. Each accepted connection is read to its end;
// `received()` is what arrived, `accepts()` how many connections came.
class LoopbackPrinter {
 public:
  // ResetAtOnce: takes the first piece of the job, then resets the connection.
  enum class Mode { Keep, ResetAtOnce };
  explicit LoopbackPrinter(bool ipv6 = false, Mode mode = Mode::Keep);
  ~LoopbackPrinter();
  uint16_t port() const { return port_; }
  std::vector<uint8_t> received();
  int accepts() const { return accepts_.load(); }
  // Waits until a connection has been read to its end.
  bool waitDone(int limitMs = 5000);

 private:
  void serve();
  int fd_ = -1;
  uint16_t port_ = 0;
  Mode mode_;
  std::atomic<int> accepts_{0};
  std::atomic<int> done_{0};
  std::atomic<bool> stop_{false};
  std::vector<uint8_t> bytes_;
  std::mutex mu_;
  std::thread thread_;
};

// A free loopback port with nothing listening on it.
inline uint16_t closedLoopbackPort() {
  return static_cast<uint16_t>(dravona::testing::freeLoopbackPort());
}

// A pseudo-terminal: `slavePath()` is the device a job is printed to; the master end reads.
class PtyPair {
 public:
  PtyPair();
  ~PtyPair();
  const std::string& slavePath() const { return slave_; }
  // Reads until `count` bytes arrived or nothing came for `idleMs`.
  std::vector<uint8_t> read(size_t count, int idleMs = 2000);
  void closeMaster();
  int master() const { return master_; }

 private:
  int master_ = -1;
  int slaveKeep_ = -1;  // keeps the slave side alive between jobs
  std::string slave_;
};

// Writes an executable shell script.
void writeScript(const std::filesystem::path& path, const std::string& body);
std::string readFile(const std::filesystem::path& path);

}  // namespace dravona::printer::testing
