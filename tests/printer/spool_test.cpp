/*
 * Tests printing through the system spooler, with shell scripts standing in for lp and lpstat in a
 * temporary folder. The fixture points SpoolTools at those paths with a 3000 ms limit. Before each
 * call, fakeLp rewrites the lp script, and the test then inspects the argv, locale and stdin files
 * the script leaves behind. The cases cover argument layout, queue-name checks made before any
 * process starts, missing tools, error texts taken from the tool's stderr, a tool that floods
 * stderr before reading, a hung tool, and lpstat output parsing.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include "plugins/printer/src/spool.h"
#include "printer_fixture.h"

namespace dravona::printer {
namespace {

using testing::readFile;
using testing::writeScript;

// A folder with fake `lp` and `lpstat`; every run of `lp` leaves its arguments (one a line),
// its standard input and its LC_ALL in the folder.
class SpoolTest : public ::testing::Test {
 protected:
  testing::TempDir dir;
  // Members initialise in declaration order, so dir already exists when tools builds its paths.
  // The third value is the timeout that tests later lower through tools.timeoutMs.
  SpoolTools tools{(dir.path() / "lpstat").string(), (dir.path() / "lp").string(), 3000};

  std::filesystem::path at(const char* name) const { return dir.path() / name; }

  // d is the script's own folder, so argv (one argument per line) and locale (LC_ALL, no newline)
  // land beside it. The tail decides whether stdin is read and what exit status is returned.
  void fakeLp(const std::string& tail) {
    writeScript(at("lp"),
                "d=$(dirname \"$0\")\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$d/argv\"\n"
                "printf '%s' \"$LC_ALL\" > \"$d/locale\"\n" +
                    tail);
  }
  std::vector<uint8_t> job(size_t n) const {
    std::vector<uint8_t> j(n);
    // The pattern repeats every 251 bytes; for example, bytes 0 and 251 are both 0.
    for (size_t i = 0; i < n; ++i) j[i] = static_cast<uint8_t>(i % 251);
    return j;
  }
};

TEST_F(SpoolTest, JobGoesRawToTheQueueAsSeparateArguments) {
  fakeLp("cat > \"$d/stdin\"\n");
  const auto bytes = job(5000);
  // The queue name is expected trimmed and passed as a single argument despite its space, followed
  // by -o raw and -t Dravona, with LC_ALL set to C.
  EXPECT_FALSE(printSpool("  Kasir Depan  ", bytes, tools));
  EXPECT_EQ(readFile(at("argv")), "-d\nKasir Depan\n-o\nraw\n-t\nDravona\n");
  EXPECT_EQ(readFile(at("locale")), "C");
  const std::string in = readFile(at("stdin"));
  EXPECT_EQ(std::vector<uint8_t>(in.begin(), in.end()), bytes);
}

TEST_F(SpoolTest, QueueNamesThatCouldBeOptionsNeverStartTheTool) {
  fakeLp("cat > /dev/null\n");
  struct Case {
    std::string queue;
    std::string message;
  };
  // A leading '-' or an embedded newline could be read as an lp option. 257 characters is
  // rejected, while 256 is accepted below.
  const Case cases[] = {
      {" ", "Pilih printer sistem dulu."},
      {"-x", "\"-x\" bukan nama printer sistem yang sah."},
      {"-dKasir", "\"-dKasir\" bukan nama printer sistem yang sah."},
      {"Kasir\n-o", "\"Kasir\n-o\" bukan nama printer sistem yang sah."},
      {std::string(257, 'q'),
       "\"" + std::string(257, 'q') + "\" bukan nama printer sistem yang sah."},
  };
  for (const auto& c : cases) {
    JobOutcome err = printSpool(c.queue, job(3), tools);
    ASSERT_TRUE(err) << c.queue;
    EXPECT_EQ(err->text(), c.message);
  }
  // No argv file means lp never started for any rejected name.
  EXPECT_FALSE(std::filesystem::exists(at("argv")));
  // 256 characters is the longest name accepted here.
  EXPECT_FALSE(printSpool(std::string(256, 'q'), job(3), tools));
}

TEST_F(SpoolTest, MissingToolsAnswerThatThereIsNoSpooler) {
  const std::string missing = "Layanan cetak sistem (CUPS) tidak ditemukan di komputer ini.";
  // No lp or lpstat script has been written, so both tools are missing.
  JobOutcome err = printSpool("Kasir", job(3), tools);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), missing);
  auto list = listSystemPrinters(tools);
  ASSERT_TRUE(list.error);
  EXPECT_EQ(list.error->text(), missing);
}

TEST_F(SpoolTest, RefusalsCarryTheToolsOwnWords) {
  signal(SIGPIPE, SIG_DFL);  // a refused 1 MB job must not end the program
  struct Case {
    std::string tail;
    size_t size;
    std::string message;
  };
  const Case cases[] = {
      {"echo 'lp: The printer or class does not exist.' >&2\nexit 1\n", 1 << 20,
       "Printer sistem \"Kasir\" menolak pekerjaan cetak: lp: The printer or class does not "
       "exist."},
      {"exit 1\n", 3, "Printer sistem \"Kasir\" menolak pekerjaan cetak."},
      {"exec 0<&-\nexit 1\n", 1 << 20, "Gagal mengirim ke antrean \"Kasir\": Broken pipe"},
      {"exec 0<&-\nexit 0\n", 1 << 20, "Gagal mengirim ke antrean \"Kasir\": Broken pipe"},
      {"printf 'salah \\377 byte' >&2\nexit 2\n", 3,
       "Printer sistem \"Kasir\" menolak pekerjaan cetak: salah \xEF\xBF\xBD byte"},
  };
  // The stderr text follows a colon, and empty stderr ends the message at a full stop. Closing
  // stdin early gives a broken-pipe error even when lp exits 0. The 1 MiB jobs ensure the write
  // cannot finish before stdin closes. An invalid stderr byte is expected as the UTF-8 replacement
  // character.
  for (const auto& c : cases) {
    fakeLp(c.tail);
    JobOutcome err = printSpool("Kasir", job(c.size), tools);
    ASSERT_TRUE(err) << c.tail;
    EXPECT_EQ(err->text(), c.message) << c.tail;
  }
}

TEST_F(SpoolTest, ChattyToolDoesNotDeadlockTheJob) {
  // 200 KB of complaints before it reads a byte: both pipes must be served together.
  fakeLp("head -c 204800 /dev/zero | tr '\\0' 'e' >&2\ncat > \"$d/stdin\"\nexit 0\n");
  // The script writes 204800 bytes to stderr before reading stdin. Writing the whole job before
  // reading stderr would block both processes, so the job only finishes if both pipes are served
  // together.
  const auto bytes = job(300000);
  EXPECT_FALSE(printSpool("Kasir", bytes, tools));
  EXPECT_EQ(readFile(at("stdin")).size(), bytes.size());
}

TEST_F(SpoolTest, SpoolerThatNeverAnswersFailsInBoundedTime) {
  fakeLp("cat > /dev/null\nexec sleep 30\n");
  // With a 400 ms limit, the expected message names 1 second.
  tools.timeoutMs = 400;
  auto started = std::chrono::steady_clock::now();
  JobOutcome err = printSpool("Kasir", job(10), tools);
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "Antrean \"Kasir\" tidak menjawab: tidak selesai dalam 1 detik");
  // Without stopping the child, sleep 30 would take 30 s, so finishing under 10 s shows the wait
  // is cut off.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

TEST_F(SpoolTest, QueuesListedWithTheDefault) {
  // The -e output contains a name padded with spaces and a blank line. The expected result is
  // trimmed names in order with the blank skipped. -d names the default queue.
  writeScript(at("lpstat"),
              "case \"$1\" in\n"
              "  -e) printf 'Kasir_Depan\\n  Label-40x30  \\n\\nGudang\\n' ;;\n"
              "  -d) echo 'system default destination: Gudang' ;;\n"
              "esac\n");
  auto list = listSystemPrinters(tools);
  ASSERT_FALSE(list.error);
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].name, "Kasir_Depan");
  EXPECT_EQ(list.entries[1].name, "Label-40x30");
  EXPECT_EQ(list.entries[2].name, "Gudang");
  EXPECT_FALSE(list.entries[0].isDefault);
  EXPECT_TRUE(list.entries[2].isDefault);

  // "No destinations added" with exit status 1 is expected to give an empty list, not an error.
  writeScript(at("lpstat"),
              "case \"$1\" in\n"
              "  -e) echo 'lpstat: No destinations added.' >&2; echo 'No destinations added.' ;;\n"
              "  -d) echo 'no system default destination' ;;\n"
              "esac\nexit 1\n");
  auto none = listSystemPrinters(tools);
  EXPECT_FALSE(none.error);
  EXPECT_TRUE(none.entries.empty());
}

}  // namespace
}  // namespace dravona::printer
