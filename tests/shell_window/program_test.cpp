// The built program itself: `dravona` opens its window on a display and the page reaches the
// core; without a display it says how to run without a window.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "window_fixture.h"

namespace dravona::test {
namespace {

struct ProgramRun {
  int status;
  std::string output;
};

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
  std::string script =
      "for (let i = 0; i < 300 && !document.querySelector('.shell'); i++)"
      "  await new Promise((r) => setTimeout(r, 10));"
      "const a = await window.webkit.messageHandlers.dravona.postMessage("
      "{cmd: 'app_info', args: {}});"
      "return {title: document.querySelector('.route-title').textContent,"
      " platform: a.value.platform};";
  ProgramRun r = runProgram("DISPLAY=" + display + " DRAVONA_TEST_HOOKS=1 DRAVONA_TEST_SCRIPT=\"" +
                                script + "\" DRAVONA_TEST_SCREENSHOT=" + shot.string(),
                            "--data " + (dir.path() / "data").string());
  EXPECT_EQ(r.status, 0) << r.output;
  auto line = r.output.find("[test-hook] ");
  ASSERT_NE(line, std::string::npos) << r.output;
  std::string result = r.output.substr(line + 12, r.output.find('\n', line) - line - 12);
  EXPECT_EQ(nlohmann::json::parse(result),
            (nlohmann::json{{"title", "Beranda"}, {"platform", "desktop-linux"}}));
  EXPECT_TRUE(std::filesystem::exists(shot));
}

TEST(Program, WithoutADisplaySaysHowToServe) {
  ProgramRun r = runProgram("-u DISPLAY -u WAYLAND_DISPLAY", "");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.output.find("dravona --serve"), std::string::npos) << r.output;
}

}  // namespace
}  // namespace dravona::test
