// The built program itself: `dravona` opens its window on a display and the page reaches the
// core; without a display it says how to run without a window.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <nlohmann/json.hpp>

#include "shell/config.h"
#include "window_fixture.h"

namespace dravona::test {
namespace {

// status is the exit code, or -1 when popen failed or the program did not exit normally, for
// example on a signal.
struct ProgramRun {
  int status;
  std::string output;
};

// env is placed before the program, so env accepts both "NAME=value" and "-u NAME". The command
// runs through the shell, which parses the quoted values. 2>&1 collects stderr into the same
// output.
ProgramRun runProgram(const std::string& env, const std::string& args) {
  std::string program = std::string(DRAVONA_BINARY_DIR) + "/dravona";
  std::string cmd = "env " + env + " " + program + " " + args + " 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return {-1, {}};
  std::string out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  int status = ::pclose(p);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

TEST(Program, OpensTheWindowAndThePageReachesTheCore) {
  const std::string& display = xvfbDisplay();
  TempDir dir;
  std::filesystem::path shot = dir.path() / "program.png";
  // The script polls every 10 ms, up to 300 times (about 3 s), for either the .shell or .outside
  // element. It then calls app_info through the page's message handler.
  std::string script =
      "for (let i = 0; i < 300 && !document.querySelector('.shell, .outside'); i++)"
      "  await new Promise((r) => setTimeout(r, 10));"
      "const a = await window.webkit.messageHandlers.dravona.postMessage("
      "{cmd: 'app_info', args: {}});"
      "return {shown: !!document.querySelector('.shell, .outside'),"
      " platform: a.value.platform};";
  // The script has spaces and single quotes but no double quotes, so wrapping it in double quotes
  // lets the shell pass it as one value. --data points at a fresh temporary directory.
  ProgramRun r = runProgram("DISPLAY=" + display + " DRAVONA_TEST_HOOKS=1 DRAVONA_TEST_SCRIPT=\"" +
                                script + "\" DRAVONA_TEST_SCREENSHOT=" + shot.string(),
                            "--data " + (dir.path() / "data").string());
  EXPECT_EQ(r.status, 0) << r.output;
  auto line = r.output.find("[test-hook] ");
  ASSERT_NE(line, std::string::npos) << r.output;
  // 12 is the length of "[test-hook] ". The result is the rest of that line up to its newline.
  std::string result = r.output.substr(line + 12, r.output.find('\n', line) - line - 12);
  EXPECT_EQ(nlohmann::json::parse(result),
            (nlohmann::json{{"shown", true}, {"platform", "desktop-linux"}}));
  // DRAVONA_TEST_SCREENSHOT must have produced a file at the given path.
  EXPECT_TRUE(std::filesystem::exists(shot));
}

// Listens on port 6004 of both loopback addresses ("localhost" may be either) and counts the
// connections that arrived, without answering them.
class DevServerPort {
 public:
  DevServerPort() {
    sockaddr_in v4{};
    v4.sin_family = AF_INET;
    v4.sin_port = htons(6004);
    v4.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    sockaddr_in6 v6{};
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(6004);
    v6.sin6_addr = in6addr_loopback;
    // Each entry of fds_ is -1 when its socket could not be set up.
    fds_[0] = listenOn(AF_INET, reinterpret_cast<sockaddr*>(&v4), sizeof v4);
    fds_[1] = listenOn(AF_INET6, reinterpret_cast<sockaddr*>(&v6), sizeof v6);
  }
  ~DevServerPort() {
    for (int fd : fds_) {
      if (fd >= 0) ::close(fd);
    }
  }
  // Only the IPv4 socket decides. fds_[1] may be -1 on a host without IPv6, and connections() then
  // skips it.
  bool listening() const { return fds_[0] >= 0; }
  // The sockets are non-blocking, so accept returns -1 once nothing is queued instead of waiting.
  // Each accepted connection is closed unanswered and counted. A later call counts only
  // connections that arrived since.
  int connections() {
    int n = 0;
    for (int fd : fds_) {
      for (int c; fd >= 0 && (c = ::accept(fd, nullptr, nullptr)) >= 0; ++n) ::close(c);
    }
    return n;
  }

 private:
  static int listenOn(int family, const sockaddr* addr, socklen_t len) {
    int fd = ::socket(family, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (family == AF_INET6) ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    // The backlog of 16 holds incoming connections until connections() accepts them. A failed bind
    // or listen, such as a port already in use, closes the socket and returns -1.
    if (fd >= 0 && (::bind(fd, addr, len) != 0 || ::listen(fd, 16) != 0)) {
      ::close(fd);
      return -1;
    }
    return fd;
  }
  int fds_[2];
};

TEST(Program, NormalBuildNeverUsesTheDevelopmentServer) {
  // A build that names a development server is allowed to use it, so the rest of this test does
  // not apply.
  if (!appConfig().devServer.empty()) GTEST_SKIP() << "built with DRAVONA_DEV_SERVER=ON";
  const std::string& display = xvfbDisplay();
  // Not even the address of the development server is in the executable.
  std::ifstream in(std::string(DRAVONA_BINARY_DIR) + "/dravona", std::ios::binary);
  std::string binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(binary.size(), 0u);
  // The binary is searched as raw bytes, so any embedded copy of the address fails the test.
  EXPECT_EQ(binary.find("localhost:6004"), std::string::npos);

  // The port is claimed before the program starts. Any attempt to reach the development server
  // then lands here and is counted instead of being refused unseen.
  DevServerPort port;
  if (!port.listening()) GTEST_SKIP() << "port 6004 is taken (a development server running?)";
  TempDir dir;
  std::string data = " --data " + (dir.path() / "data").string();
  // --dev must be refused with exit status 1 and the message that pageOriginFor throws.
  ProgramRun refused = runProgram("DISPLAY=" + display, "--dev" + data);
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.output.find("Opsi --dev hanya ada pada build pengembangan"), std::string::npos)
      << refused.output;
  // Run with an unchanged environment, the help text must not mention --dev at all.
  EXPECT_EQ(runProgram("", "--help").output.find("--dev"), std::string::npos);

  std::string script =
      "for (let i = 0; i < 300 && !document.querySelector('.shell, .outside'); i++)"
      "  await new Promise((r) => setTimeout(r, 10));"
      "return location.href;";
  ProgramRun normal = runProgram(
      "DISPLAY=" + display + " DRAVONA_TEST_HOOKS=1 DRAVONA_TEST_SCRIPT=\"" + script + "\"", data);
  EXPECT_EQ(normal.status, 0) << normal.output;
  EXPECT_NE(normal.output.find("[test-hook] \"dravona://app/"), std::string::npos) << normal.output;
  EXPECT_EQ(port.connections(), 0);
}

TEST(Program, WithoutADisplaySaysHowToServe) {
  // Unsetting both variables leaves neither an X11 nor a Wayland display. The program must then
  // exit with 1 and name the --serve command.
  ProgramRun r = runProgram("-u DISPLAY -u WAYLAND_DISPLAY", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("dravona --serve"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace dravona::test
