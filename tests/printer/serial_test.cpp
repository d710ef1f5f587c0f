/*
 * Tests printing to a serial port, using a pseudo-terminal in place of the printer. It covers port
 * labels, collapsing tty/cu device pairs, exact delivery, refusals before any byte is sent,
 * exclusive locking, and failure when the far end stalls or hangs up. Each test builds its own
 * PtyPair. When the master must read while the job is written, printSerial runs in a std::async
 * thread. A falsy JobOutcome means success; otherwise text() holds the message shown to the user.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>
#include <future>
#include <thread>

#include "plugins/printer/src/serial.h"
#include "printer_fixture.h"

namespace dravona::printer {
namespace {

using testing::PtyPair;

// Byte i is (i*13+1)%256; for example i=0 gives 1, i=1 gives 14 and i=20 gives 5 (261 mod 256).
// Shifted or missing bytes therefore change the compared vector.
std::vector<uint8_t> sampleJob(size_t n) {
  std::vector<uint8_t> job(n);
  for (size_t i = 0; i < n; ++i) job[i] = static_cast<uint8_t>((i * 13 + 1) % 256);
  return job;
}

TEST(SerialLabelTest, LabelsAndCallOutDevices) {
  struct Case {
    PortInfo port;
    const char* label;
  };
  // Vendor and product ids are expected as four lowercase hex digits, so 0x67b becomes 067b. A
  // missing maker leaves just the product, and missing both leaves "USB".
  const Case cases[] = {
      {{"/dev/ttyUSB0", PortKind::Usb, 0x0416, 0x5011, "Printer Maker", "POS-58"},
       "Printer Maker POS-58 · USB 0416:5011"},
      {{"/dev/ttyUSB1", PortKind::Usb, 0x1a86, 0x7523, std::nullopt, "USB Serial"},
       "USB Serial · USB 1a86:7523"},
      {{"/dev/ttyUSB2", PortKind::Usb, 0x67b, 0x2303, std::nullopt, std::nullopt},
       "USB · 067b:2303"},
      {{"/dev/ttyS4", PortKind::Pci, 0, 0, {}, {}}, "Port serial (PCI)"},
      {{"/dev/rfcomm0", PortKind::Bluetooth, 0, 0, {}, {}}, "Bluetooth"},
      {{"/dev/ttyS0", PortKind::Other, 0, 0, {}, {}}, "Port serial"},
  };
  for (const auto& c : cases) EXPECT_EQ(labelOf(c.port), c.label) << c.port.name;

  // The tty. entry is expected to drop only when a cu. twin with the same suffix exists. Unpaired
  // names keep their order.
  EXPECT_EQ(
      dedupeCallout(
          {"/dev/tty.usbserial-1", "/dev/cu.usbserial-1", "/dev/tty.Bluetooth", "/dev/ttyUSB0"}),
      (std::vector<std::string>{"/dev/cu.usbserial-1", "/dev/tty.Bluetooth", "/dev/ttyUSB0"}));
  // serialEntries applies the same pairing to PortInfo lists, keeping the cu. device.
  auto entries = serialEntries({{"/dev/tty.x", PortKind::Other, 0, 0, {}, {}},
                                {"/dev/cu.x", PortKind::Other, 0, 0, {}, {}}});
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, "/dev/cu.x");
}

TEST(SerialTest, JobArrivesWholeAndExact) {
  PtyPair pty;
  const auto job = sampleJob(5000);
  // The reader runs alongside the writer so the master drains while printSerial writes. The path
  // is deliberately padded with spaces and a newline, which printSerial is expected to trim.
  auto reader = std::async(std::launch::async, [&] { return pty.read(job.size()); });
  EXPECT_FALSE(printSerial("  " + pty.slavePath() + "\n", 115200, job));
  EXPECT_EQ(reader.get(), job);
}

TEST(SerialTest, EmptyJobOpensAndClosesThePort) {
  PtyPair pty;
  // An empty job succeeds, and nothing reaches the master within 100 ms.
  EXPECT_FALSE(printSerial(pty.slavePath(), 9600, {}));
  EXPECT_TRUE(pty.read(1, 100).empty());
}

TEST(SerialTest, RefusalsBeforeAnythingIsSent) {
  PtyPair pty;
  testing::TempDir dir;
  const auto file = dir.path() / "struk.txt";
  { std::ofstream(file) << "isi lama"; }
  const std::string missing = (dir.path() / "ttyUSB9").string();
  struct Case {
    std::string path;
    uint32_t baud;
    std::string message;
  };
  // The cases are a blank path, a path with a control byte, an unsupported speed, a path that does
  // not exist, and two existing non-terminals. The last two fail a terminal ioctl with the ENOTTY
  // text.
  const Case cases[] = {
      {"   ", 9600, "Pilih port serial dulu."},
      {"/dev/tty\x01", 9600, "Pilih port serial dulu."},
      {pty.slavePath(), 14400,
       "Kecepatan 14400 bukan kecepatan printer serial (umumnya 9600 atau 115200)."},
      {missing, 9600, "Port " + missing + " tidak ada. Colokkan kabelnya, lalu tekan Muat ulang."},
      {file.string(), 9600,
       "Port " + file.string() +
           " tidak bisa dibuka — mungkin sedang dipakai aplikasi lain: Inappropriate ioctl for "
           "device"},
      {"/dev/null", 9600,
       "Port /dev/null tidak bisa dibuka — mungkin sedang dipakai aplikasi lain: Inappropriate "
       "ioctl for device"},
  };
  // Each case sends the same 10-byte job; a case passes only if an error comes back with exactly
  // the expected text.
  for (const auto& c : cases) {
    JobOutcome err = printSerial(c.path, c.baud, sampleJob(10));
    ASSERT_TRUE(err) << c.path;
    EXPECT_EQ(err->text(), c.message);
  }
  // A file is never written, and nothing reached the terminal refused for its speed.
  EXPECT_EQ(testing::readFile(file), "isi lama");
  // The missing device path must not have been created as a file by the attempt.
  EXPECT_FALSE(std::filesystem::exists(missing));
  EXPECT_TRUE(pty.read(1, 100).empty());
}

TEST(SerialTest, BusyPortIsRefusedEvenToRoot) {
  PtyPair pty;
  // The holder takes an exclusive non-blocking flock, so the refusal comes from the lock rather
  // than file permissions. That is why it applies to root as well.
  int holder = ::open(pty.slavePath().c_str(), O_RDWR | O_NOCTTY);
  ASSERT_EQ(::flock(holder, LOCK_EX | LOCK_NB), 0);
  JobOutcome err = printSerial(pty.slavePath(), 9600, sampleJob(10));
  ASSERT_TRUE(err);
  EXPECT_EQ(err->text(), "Port " + pty.slavePath() +
                             " tidak bisa dibuka — mungkin sedang dipakai aplikasi lain: Device "
                             "or resource busy");
  ::close(holder);
  // Even after the holder is closed, the refused job must have left nothing at the master.
  EXPECT_TRUE(pty.read(1, 100).empty());
}

TEST(SerialTest, TwoJobsAtOnceNeverInterleave) {
  PtyPair pty;
  // Nobody reads: the first job fills the terminal and waits; the second cannot open the port.
  SerialOptions slow{1500};
  // The master never reads, so this 1 MiB job fills the terminal and blocks. The test expects it
  // to end with a timed-out error, using the options in slow.
  auto first = std::async(std::launch::async, [&] {
    return printSerial(pty.slavePath(), 9600, sampleJob(1 << 20), slow);
  });
  // The 300 ms pause lets the first job open and lock the port before the second one tries.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  JobOutcome second = printSerial(pty.slavePath(), 9600, sampleJob(10), slow);
  ASSERT_TRUE(second);
  EXPECT_NE(second->text().find("tidak bisa dibuka"), std::string::npos) << second->text();
  JobOutcome firstErr = first.get();
  ASSERT_TRUE(firstErr);
  EXPECT_EQ(firstErr->text(),
            "Pengiriman ke printer di " + pty.slavePath() + " terputus: Connection timed out");
}

TEST(SerialTest, HangUpMidJobFailsTheJob) {
  // Restores the default action, so a SIGPIPE raised during the hang-up would end the test process
  // instead of being ignored.
  signal(SIGPIPE, SIG_DFL);
  PtyPair pty;
  auto job = std::async(std::launch::async,
                        [&] { return printSerial(pty.slavePath(), 9600, sampleJob(1 << 20)); });
  // Reads up to 2048 bytes within 2 s; getting at least 1024 shows the job was mid-write before
  // the hang-up.
  auto some = pty.read(2048, 2000);
  EXPECT_GE(some.size(), 1024u);
  // Closing the master while roughly 1 MiB is still queued makes the remaining writes fail.
  pty.closeMaster();
  JobOutcome err = job.get();
  ASSERT_TRUE(err);
  const std::string prefix = "Pengiriman ke printer di " + pty.slavePath() + " terputus: ";
  // Only the prefix is compared; the reason after the colon is not pinned down.
  EXPECT_EQ(err->text().substr(0, prefix.size()), prefix) << err->text();
}

}  // namespace
}  // namespace dravona::printer
