// The program's icons: the packaging icons named by the configuration record, the window icon
// stored in the executable, and the icons the UI's manifest and start page name.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "shell/config.h"
#include "window_fixture.h"

namespace dravona::test {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Reads the whole file as raw bytes. A path that cannot be opened yields an empty string, which
// decode then reports as {0, 0, false}.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Assembles four bytes most-significant first. For example, bytes 00 00 01 00 give 256. Each char
// goes through uint8_t so that bytes of 0x80 and above are not sign-extended. The caller must keep
// at + 4 within the string.
uint32_t bigEndian32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

// Decodes image bytes; {0, 0, false} when they are not an image.
struct Decoded {
  // Zero sizes and no alpha are the "not an image" result that decode returns on any failure.
  int width = 0, height = 0;
  bool alpha = false;
};
// Feeds every byte to a GdkPixbuf loader in a single write, then closes it. The result is filled
// only when both the write and the close succeed and the loader produced a pixbuf.
Decoded decode(const std::string& bytes) {
  GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
  Decoded d;
  bool ok = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(bytes.data()),
                                    bytes.size(), nullptr);
  // The close call is the left operand of &&, so it runs even when the write failed, finishing the
  // loader before it is released.
  if (gdk_pixbuf_loader_close(loader, nullptr) && ok) {
    if (GdkPixbuf* p = gdk_pixbuf_loader_get_pixbuf(loader)) {
      d = {gdk_pixbuf_get_width(p), gdk_pixbuf_get_height(p), bool(gdk_pixbuf_get_has_alpha(p))};
    }
  }
  // The pixbuf from gdk_pixbuf_loader_get_pixbuf belongs to the loader and goes with it here. Only
  // plain numbers were copied into d.
  g_object_unref(loader);
  return d;
}

// The entries of an .icns file as type -> pixel size of its PNG; empty when the container is
// damaged (wrong magic, a length running past the end or not adding up).
std::map<std::string, int> icnsEntries(const std::string& f) {
  // The header is the 4-byte magic followed by the total length. A length that differs from the
  // real file size counts as damage, so the map comes back empty.
  if (f.size() < 8 || f.compare(0, 4, "icns") != 0 || bigEndian32(f, 4) != f.size()) return {};
  std::map<std::string, int> out;
  // Each entry is a 4-byte type, then a 4-byte length that includes those 8 header bytes, then the
  // payload. at moves by that length, so the loop ends exactly at the file's end or fails.
  for (size_t at = 8; at < f.size();) {
    if (at + 8 > f.size()) return {};
    uint32_t len = bigEndian32(f, at + 4);
    // A length under 8 cannot cover its own header and would leave at stuck, so it is treated as
    // damage along with an entry that overruns the file.
    if (len < 8 || at + len > f.size()) return {};
    Decoded d = decode(f.substr(at + 8, len - 8));
    // The stored value is the side of a square image and -1 otherwise. An undecodable payload
    // decodes as 0×0 and is stored as 0. A repeated type keeps its last entry.
    out[f.substr(at, 4)] = d.width == d.height ? d.width : -1;
    at += len;
  }
  return out;
}

// The pixel sizes listed in an .ico directory (a 0 byte means 256).
std::set<int> icoSizes(const std::string& f) {
  std::set<int> out;
  // An .ico header is two zero bytes, then type 1 as a little-endian 16-bit value. Anything else
  // gives an empty set.
  if (f.size() < 6 || f[0] != 0 || f[1] != 0 || f[2] != 1 || f[3] != 0) return out;
  // The entry count is little-endian. For example, bytes 06 00 give 6.
  size_t count = uint8_t(f[4]) | uint8_t(f[5]) << 8;
  // Directory entries are 16 bytes each, starting at offset 6, and the first byte of each is the
  // width. The size check stops the loop at the last entry that fits, so a truncated directory
  // yields only what is present.
  for (size_t i = 0; i < count && 6 + 16 * (i + 1) <= f.size(); ++i) {
    int w = uint8_t(f[6 + 16 * i]);
    // Only widths are read. The set also merges repeated sizes.
    out.insert(w == 0 ? 256 : w);
  }
  return out;
}

const fs::path SHELL_DIR = fs::path(DRAVONA_SOURCE_DIR) / "shell";

// The list is compared in order. Only the three PNGs are then decoded here, with the @2x file
// expected at 256 pixels, twice its 128 base.
TEST(Icons, PackagingIconsAreListedInOrderAndDecodeAtTheirSizes) {
  const auto& icons = appConfig().icons;
  ASSERT_EQ(icons, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png",
                                             "icons/128x128@2x.png", "icons/icon.icns",
                                             "icons/icon.ico"}));
  struct Png {
    const char* path;
    int size;
  } pngs[] = {{"icons/32x32.png", 32}, {"icons/128x128.png", 128}, {"icons/128x128@2x.png", 256}};
  for (const Png& p : pngs) {
    Decoded d = decode(readFile(SHELL_DIR / p.path));
    EXPECT_EQ(d.width, p.size) << p.path;
    EXPECT_EQ(d.height, p.size) << p.path;
    EXPECT_TRUE(d.alpha) << p.path;
  }
  EXPECT_EQ(
      icnsEntries(readFile(SHELL_DIR / "icons/icon.icns")),
      (std::map<std::string, int>{{"ic07", 128}, {"ic08", 256}, {"ic09", 512}, {"ic10", 1024}}));
  std::string ico = readFile(SHELL_DIR / "icons/icon.ico");
  EXPECT_EQ(icoSizes(ico), (std::set<int>{16, 24, 32, 48, 64, 256}));
  // The directory check alone would pass on a file whose images are broken, so the whole .ico must
  // also decode through GdkPixbuf.
  EXPECT_GT(decode(ico).width, 0);
}

TEST_F(WindowTest, WindowIconIsThe32PixelPngStoredInTheExecutable) {
  std::string file = readFile(SHELL_DIR / "icons/32x32.png");
  std::span<const unsigned char> stored = appConfig().windowIcon;
  // The icon compiled into the executable must match the file on disk byte for byte.
  EXPECT_EQ(std::string(stored.begin(), stored.end()), file);

  GdkPixbuf* icon = gtk_window_get_icon(window->gtkWindow());
  ASSERT_NE(icon, nullptr);
  EXPECT_EQ(gdk_pixbuf_get_width(icon), 32);
  EXPECT_EQ(gdk_pixbuf_get_height(icon), 32);
  // Four channels means RGBA at 4 bytes per pixel, which the offsets below assume.
  ASSERT_EQ(gdk_pixbuf_get_n_channels(icon), 4);
  // RGBA in earnest: the rounded corner is transparent, the middle opaque.
  const guchar* px = gdk_pixbuf_read_pixels(icon);
  int stride = gdk_pixbuf_get_rowstride(icon);
  // Byte 3 is the alpha of pixel (0, 0), the top-left corner.
  EXPECT_EQ(px[3], 0);
  // Row 16, column 16 is the middle of the 32×32 icon. Its alpha is at 16 × stride + 16 × 4 + 3,
  // using the row stride because rows may be padded beyond 32 × 4 bytes.
  EXPECT_EQ(px[16 * stride + 16 * 4 + 3], 255);
}

TEST_F(WindowTest, IconsNamedByTheManifestAndStartPageAreServedAtTheirSizes) {
  // For each manifest icon the script records [declared sizes, purpose defaulting to 'any',
  // decoded size]. Link tags are keyed by rel plus raw href, so "icon /icon.svg" stays apart from
  // the manifest's "/icon.svg". The size helper returns a fixed string in place of a size when
  // decoding fails.
  json icons = pageEval(*window, R"(
    const size = async (src) => {
      const img = new Image();
      img.src = src;
      try { await img.decode(); } catch (e) { return 'rusak'; }
      return img.naturalWidth + 'x' + img.naturalHeight;
    };
    const manifest = await (await fetch('/manifest.webmanifest')).json();
    const out = {};
    for (const i of manifest.icons)
      out[i.src] = [i.sizes, i.purpose ?? 'any', await size(i.src)];
    for (const l of document.querySelectorAll('link[rel~="icon"], link[rel="apple-touch-icon"]'))
      out[l.rel + ' ' + l.getAttribute('href')] = [l.getAttribute('sizes'), await size(l.href)];
    out['/logo-mark.svg'] = await size('/logo-mark.svg');
    return out;)");
  // A link without a sizes attribute yields JSON null. The favicon declares three sizes, yet the
  // page's image decodes it at 48×48.
  EXPECT_EQ(icons, (json{
                       {"/icon.svg", {"any", "any", "512x512"}},
                       {"/icon-192.png", {"192x192", "any", "192x192"}},
                       {"/icon-512.png", {"512x512", "any", "512x512"}},
                       {"/icon-maskable-192.png", {"192x192", "maskable", "192x192"}},
                       {"/icon-maskable-512.png", {"512x512", "maskable", "512x512"}},
                       {"icon /favicon.ico", {"16x16 32x32 48x48", "48x48"}},
                       {"icon /icon.svg", {nullptr, "512x512"}},
                       {"apple-touch-icon /apple-icon.png", {nullptr, "180x180"}},
                       {"/logo-mark.svg", "512x512"},
                   }));
}

}  // namespace
}  // namespace dravona::test
