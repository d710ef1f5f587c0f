/*
 * Lists serial ports through libserialport and writes one job to a chosen terminal device.
 * listSerialPorts turns each port into a PortInfo, then serialEntries drops duplicate dial-in
 * names and attaches labels from labelOf. printSerial checks the path and speed, then opens the
 * device through Port, which checks it is a terminal before and after opening, locks it and sets
 * raw 8N1. It feeds the bytes through writeChunked in SERIAL_CHUNK pieces and waits for the port's
 * output queue to empty. The Port owns the descriptor for the whole job and closes it on every
 * return.
 */
#include "plugins/printer/src/serial.h"

#include <fcntl.h>
#include <libserialport.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <thread>

#include "core/printing/printer_target.h"
#include "plugins/printer/src/chunk.h"
#include "plugins/printer/src/net.h"

namespace dravona::printer {

namespace {

// Masks to 16 bits and pads to four lowercase hex digits: 0x416 gives "0416".
std::string hex4(int v) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%04x", v & 0xFFFF);
  return buf;
}

// Maps the listed rates to termios constants; any other value falls to B230400.
speed_t speedOf(uint32_t baud) {
  switch (baud) {
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 57600:
      return B57600;
    case 115200:
      return B115200;
    default:
      return B230400;
  }
}

// Whether a character device is a terminal, asked of the kernel's device table before the
// device is opened (opening some devices does something by itself). Unix98 pseudo-terminals
// (majors 136-143) are not in that table. Without the table, the terminal check after
// opening decides.
bool isTerminalDevice(dev_t dev) {
  namespace fs = std::filesystem;
  const unsigned maj = major(dev);
  if (maj >= 136 && maj <= 143) return true;
  // A device's table entry is /sys/dev/char/MAJOR:MINOR, e.g. 188:0, and its subsystem link ends
  // in "tty" for a terminal.
  const fs::path table = "/sys/dev/char";
  std::error_code ec;
  if (!fs::exists(table, ec)) return true;
  fs::path subsystem =
      table / (std::to_string(maj) + ":" + std::to_string(minor(dev))) / "subsystem";
  fs::path target = fs::read_symlink(subsystem, ec);
  // A missing entry or an unreadable link counts as not a terminal.
  return !ec && target.filename() == "tty";
}

// Owns one terminal descriptor. open may return early after the descriptor exists; the destructor
// still closes it.
class Port {
 public:
  ~Port() {
    if (fd_ >= 0) ::close(fd_);
  }
  // errno of the failure, 0 when open.
  int open(const std::string& path, uint32_t baud) {
    struct stat st {};
    // stat is checked before opening and fstat plus isatty after, with the device numbers
    // compared, so a path replaced between the two steps is refused.
    if (::stat(path.c_str(), &st) != 0) return errno;
    if (!S_ISCHR(st.st_mode) || !isTerminalDevice(st.st_rdev)) return ENOTTY;
    // Never created, never truncated; no controlling terminal; no waiting on a modem line.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return errno;
    struct stat opened {};
    if (::fstat(fd_, &opened) != 0) return errno;
    if (!S_ISCHR(opened.st_mode) || opened.st_rdev != st.st_rdev || !::isatty(fd_)) return ENOTTY;
    // Exclusive: the advisory lock holds against every program that asks, root included; the
    // terminal flag keeps other users' programs from opening the port at all.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) return errno == EWOULDBLOCK ? EBUSY : errno;
    if (::ioctl(fd_, TIOCEXCL) != 0) return errno;
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return errno;
    ::cfmakeraw(&t);
    // Clears parity, two stop bits, the size field and hardware flow control, then sets eight data
    // bits; CLOCAL ignores the modem status lines and CREAD enables the receiver.
    t.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    // Software flow control is off in both directions, so bytes 0x11 and 0x13 in the job pass as
    // plain data.
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    // VTIME counts tenths of a second: 30 gives a three-second read time-out.
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 30;
    if (::cfsetispeed(&t, speedOf(baud)) != 0 || ::cfsetospeed(&t, speedOf(baud)) != 0) {
      return errno;
    }
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) return errno;
    return 0;
  }

  // The descriptor is non-blocking, so a full output buffer gives EAGAIN; the loop then waits up
  // to timeoutMs for room and tries again. The time-out applies to each wait, not to the whole
  // write, and an interrupted poll retries.
  ssize_t writeSome(const uint8_t* data, size_t size, int timeoutMs) {
    for (;;) {
      ssize_t n = ::write(fd_, data, size);
      if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
      pollfd p{fd_, POLLOUT, 0};
      int ready = ::poll(&p, 1, timeoutMs);
      if (ready < 0 && errno != EINTR) return -1;
      if (ready == 0) {
        errno = ETIMEDOUT;
        return -1;
      }
    }
  }

  // Waits until the port has sent what it holds; ETIMEDOUT when it does not within the time.
  int flush(int timeoutMs) {
    // Checks the count of queued bytes every 5 ms until it is zero or the deadline passes. Where
    // TIOCOUTQ fails, tcdrain is used instead, which waits without this deadline.
    const int64_t deadline = steadyMs() + timeoutMs;
    for (;;) {
      int queued = 0;
      if (::ioctl(fd_, TIOCOUTQ, &queued) != 0) return ::tcdrain(fd_) == 0 ? 0 : errno;
      if (queued == 0) return 0;
      if (steadyMs() >= deadline) return ETIMEDOUT;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

 private:
  int fd_ = -1;
};

}  // namespace

std::string labelOf(const PortInfo& port) {
  switch (port.kind) {
    case PortKind::Usb: {
      std::string text;
      // Manufacturer and product, each skipped when absent or empty, joined by one space.
      for (const auto& part : {port.manufacturer, port.product}) {
        if (!part || part->empty()) continue;
        if (!text.empty()) text += " ";
        text += *part;
      }
      const std::string ids = hex4(port.vendorId) + ":" + hex4(port.productId);
      // With no name the ids lead, e.g. "USB · 0416:5011"; with a name they follow it.
      return text.empty() ? "USB · " + ids : text + " · USB " + ids;
    }
    case PortKind::Pci:
      return "Port serial (PCI)";
    case PortKind::Bluetooth:
      return "Bluetooth";
    case PortKind::Other:
      break;
  }
  return "Port serial";
}

// A callout device /dev/cu.X pairs with a dial-in /dev/tty.X. The tty. path is dropped only when
// its cu. twin is in the input: [/dev/tty.usbserial, /dev/cu.usbserial] gives [/dev/cu.usbserial].
std::vector<std::string> dedupeCallout(const std::vector<std::string>& paths) {
  const std::set<std::string> all(paths.begin(), paths.end());
  const std::string tty = "/dev/tty.";
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (p.rfind(tty, 0) == 0 && all.count("/dev/cu." + p.substr(tty.size()))) continue;
    out.push_back(p);
  }
  return out;
}

std::vector<SerialPortEntry> serialEntries(const std::vector<PortInfo>& ports) {
  std::vector<std::string> names;
  for (const auto& p : ports) names.push_back(p.name);
  const std::vector<std::string> kept = dedupeCallout(names);
  // Ports are matched to the kept names, so order and details come from the input list.
  const std::set<std::string> keep(kept.begin(), kept.end());
  std::vector<SerialPortEntry> out;
  for (const auto& p : ports) {
    if (keep.count(p.name)) out.push_back({p.name, labelOf(p)});
  }
  return out;
}

std::variant<std::string, PrinterError> checkPath(const std::string& path) {
  std::string p = trimmed(path);
  // Only emptiness and control characters are refused here; whether the path is a terminal is
  // checked when it is opened.
  if (p.empty() || hasControlCharacter(p)) {
    return PrinterError::sentence("Pilih port serial dulu.");
  }
  return p;
}

Listing<SerialPortEntry> listSerialPorts() {
  sp_port** list = nullptr;
  // The library's error text is copied before it is freed; a null message falls back to a fixed
  // sentence.
  if (sp_list_ports(&list) != SP_OK) {
    char* msg = sp_last_error_message();
    std::string text = msg ? msg : "kesalahan tidak dikenal";
    sp_free_error_message(msg);
    return {{}, PrinterError::sentence("Daftar port serial tidak bisa dibaca: " + text)};
  }
  std::vector<PortInfo> ports;
  for (sp_port** p = list; *p; ++p) {
    PortInfo info;
    // Assigning to the string copies the name, so it outlives the port list freed below.
    info.name = sp_get_port_name(*p);
    switch (sp_get_port_transport(*p)) {
      case SP_TRANSPORT_USB: {
        info.kind = PortKind::Usb;
        // Only USB ports carry ids and names; every other transport keeps the defaults.
        sp_get_port_usb_vid_pid(*p, &info.vendorId, &info.productId);
        if (const char* m = sp_get_port_usb_manufacturer(*p)) info.manufacturer = m;
        if (const char* m = sp_get_port_usb_product(*p)) info.product = m;
        break;
      }
      case SP_TRANSPORT_BLUETOOTH:
        info.kind = PortKind::Bluetooth;
        break;
      default:
        info.kind = PortKind::Other;
        break;
    }
    ports.push_back(std::move(info));
  }
  sp_free_port_list(list);
  return {serialEntries(ports), std::nullopt};
}

JobOutcome printSerial(const std::string& rawPath, uint32_t baud, std::span<const uint8_t> bytes,
                       const SerialOptions& options) {
  auto checked = checkPath(rawPath);
  if (auto* err = std::get_if<PrinterError>(&checked)) return *err;
  const std::string path = std::get<std::string>(checked);
  // The speed must be one of SERIAL_BAUD_CHOICES; otherwise nothing is opened.
  if (std::ranges::find(SERIAL_BAUD_CHOICES, baud) == std::end(SERIAL_BAUD_CHOICES)) {
    return PrinterError::sentence("Kecepatan " + std::to_string(baud) +
                                  " bukan kecepatan printer serial (umumnya 9600 atau 115200).");
  }
  Port port;
  if (int err = port.open(path, baud)) {
    // These errors mean the device is absent and get the plug-in-and-reload sentence. Any other
    // error, including EBUSY from the lock, gets the in-use sentence with the system's text.
    if (err == ENOENT || err == ENOTDIR || err == ENODEV || err == ENXIO) {
      return PrinterError::sentence("Port " + path +
                                    " tidak ada. Colokkan kabelnya, lalu tekan Muat ulang.");
    }
    return PrinterError::sentence(
        "Port " + path +
        " tidak bisa dibuka — mungkin sedang dipakai aplikasi lain: " + osErrorText(err));
  }
  SigpipeBlock quiet;
  // Captures the port by reference; it lives until the function returns, past writeChunked.
  WriteSome write = [&](const uint8_t* data, size_t size) {
    return port.writeSome(data, size, options.timeoutMs);
  };
  ChunkResult sent = writeChunked(write, bytes, SERIAL_CHUNK);
  std::optional<std::string> error = sent.error;
  if (!error) {
    // The flush runs only when every chunk was written, so a write error is the one reported.
    if (int err = port.flush(options.timeoutMs)) error = osErrorText(err);
  }
  if (error) {
    return PrinterError::sentence("Pengiriman ke printer di " + path + " terputus: " + *error);
  }
  return std::nullopt;
}

}  // namespace dravona::printer
