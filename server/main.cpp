// dravona-server: the reference shop server. Until its store and endpoints land it only
// explains itself.
#include <cstring>
#include <iostream>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0) {
      std::cout << "Penggunaan: dravona-server --data DIR --listen 127.0.0.1:PORT [--demo]\n";
      return 0;
    }
  }
  std::cerr << "dravona-server belum siap dijalankan pada versi ini (lihat --help).\n";
  return 1;
}
