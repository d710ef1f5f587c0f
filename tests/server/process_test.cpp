// The dravona-server program itself: the README's run command with --demo, and HTTPS.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "server_fixture.h"

using namespace dravona::server;
using namespace dravona::server::testing;

namespace {
// Binds port 0 so the kernel picks an unused loopback port, reads which one it chose, and closes
// the socket so the server can bind it.
int freePort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  close(fd);
  return ntohs(a.sin_port);
}

// mkdtemp replaces the X's with a unique suffix and creates the folder.
std::string tempDir() {
  char tmpl[] = "/tmp/dravona-server-proc-XXXXXX";
  return mkdtemp(tmpl);
}
}  // namespace

TEST(ServerProcess, DemoCommandPrintsTheOwnerLoginAndServesIt) {
  std::string dir = tempDir();
  int port = freePort();
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  pid_t pid = fork();
  // In the child, stdout goes into the pipe, the demo password comes from the environment, and
  // exec replaces the process with the server. _exit(127) runs only if exec fails.
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    close(out[0]);
    setenv("DRAVONA_DEMO_PASSWORD", "sandi-demo-proses", 1);
    std::string bin = std::string(DRAVONA_BINARY_DIR) + "/dravona-server";
    std::string listen = "127.0.0.1:" + std::to_string(port);
    execl(bin.c_str(), bin.c_str(), "--data", dir.c_str(), "--listen", listen.c_str(), "--demo",
          static_cast<char*>(nullptr));
    _exit(127);
  }
  // The parent closes its write end so that fgets sees end of file if the child exits.
  close(out[1]);
  FILE* f = fdopen(out[0], "r");
  std::string printed;
  char line[512];
  // Reads lines until the text holds "kata sandi" or the output ends.
  while (printed.find("kata sandi") == std::string::npos && fgets(line, sizeof line, f)) {
    printed += line;
  }
  EXPECT_NE(printed.find("pemilik@demo.dravona.id"), std::string::npos) << printed;
  EXPECT_NE(printed.find("sandi-demo-proses"), std::string::npos) << printed;

  httplib::Client cli("127.0.0.1", port);
  auto r = cli.Post("/auth/login",
                    json{{"email", "pemilik@demo.dravona.id"},
                         {"password", "sandi-demo-proses"},
                         {"device", {{"name", "Kasir"}}}}
                        .dump(),
                    "application/json");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  EXPECT_EQ(json::parse(r->body)["tokoName"], "Toko Demo Dravona");

  // SIGTERM must end the server with exit status 0.
  kill(pid, SIGTERM);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  fclose(f);
  std::filesystem::remove_all(dir);
}

TEST(ServerProcess, ServesHttpsWithCertificateAndKey) {
  std::string dir = tempDir();
  std::string cert = dir + "/cert.pem", key = dir + "/key.pem";
  std::string cmd =
      "openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
      " -out " + cert + " >/dev/null 2>&1";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  ServerOptions o;
  o.dataDir = dir + "/data";
  // Port 0 lets the server choose; start returns the port it bound.
  o.port = 0;
  o.certFile = cert;
  o.keyFile = key;
  ShopServer server(o);
  int port = server.start();
  httplib::SSLClient cli("127.0.0.1", port);
  // The certificate is self-signed, so verification is turned off.
  cli.enable_server_certificate_verification(false);
  auto r = cli.Get("/app/config?platform=web&version=0.2.32");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 200);
  server.stop();
  // A certificate without its key makes the constructor throw.
  o.keyFile.clear();
  EXPECT_THROW(ShopServer{o}, std::runtime_error);
  std::filesystem::remove_all(dir);
}
