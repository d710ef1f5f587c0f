// Until the desktop window back end is built on this platform, the program runs in serve mode.
#include <iostream>
#include <optional>
#include <string>

namespace dravona {

int runWindow(const std::optional<std::string>&) {
  std::cerr << "Jendela desktop belum tersedia pada versi ini. Gunakan: dravona --serve\n";
  return 1;
}

}  // namespace dravona
