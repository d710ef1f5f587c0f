/*
 * Turns a request path into a response from the table of gzip-compressed embedded files. WebFiles
 * indexes the table by path. resolveWebRequest looks the path up through a chain of fallbacks,
 * decompresses the file it finds and picks the MIME type from the extension. For HTML only, it
 * runs the optional transform and then builds a Content-Security-Policy whose script-src lists the
 * SHA-256 hash of each inline script in the final body. Hashing comes after the transform, so
 * scripts the transform inserts are covered too.
 */
#include "shell/web_content.h"

#include "shell/gzip.h"

#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace dravona {

WebFiles::WebFiles(std::span<const EmbeddedFile> table) {
  // The map holds pointers into the table's entries, so the table's storage must outlive this
  // object. When two entries share a path, emplace keeps the first.
  for (const auto& f : table) byPath_.emplace(f.path, &f);
}

const EmbeddedFile* WebFiles::find(std::string_view path) const {
  // The transparent std::less<> comparator lets a string_view be looked up without building a
  // std::string.
  auto it = byPath_.find(path);
  return it == byPath_.end() ? nullptr : it->second;
}

std::string mimeTypeFor(std::string_view path) {
  static const std::pair<const char*, const char*> TYPES[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".webmanifest", "application/manifest+json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".ico", "image/x-icon"},
      {".icns", "image/icns"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
      {".txt", "text/plain; charset=utf-8"},
      {".xml", "application/xml"},
      {".map", "application/json"},
      {".data", "application/octet-stream"},
  };
  auto slash = path.rfind('/');
  auto dot = path.rfind('.');
  // A dot counts only when it comes after the last slash, so "/a.b/file" has no extension. The
  // last dot wins and case is ignored, e.g. "/x/App.JS.MAP" gives ".map" and application/json.
  if (dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash)) {
    std::string ext(path.substr(dot));
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    for (const auto& [e, t] : TYPES) {
      if (ext == e) return t;
    }
  }
  return "application/octet-stream";
}

namespace {
std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), ::tolower);
  return out;
}

bool hasSrcAttribute(std::string_view tag) {
  // tag is the text between "<script" and ">", e.g. ` type="module" src="/a.js"`.
  std::string t = lower(tag);
  // "src" counts only when whitespace comes before it and "=", "/", whitespace or the end comes
  // after it. So ` src="/a.js"` and ` src async` match, while ` data-src="x"` and ` srcset` do
  // not.
  for (size_t p = t.find("src"); p != std::string::npos; p = t.find("src", p + 3)) {
    bool startOk = p > 0 && std::isspace(static_cast<unsigned char>(t[p - 1]));
    size_t q = p + 3;
    while (q < t.size() && std::isspace(static_cast<unsigned char>(t[q]))) ++q;
    bool endOk = q >= t.size() || t[q] == '=' || t[q] == '/' ||
                 std::isspace(static_cast<unsigned char>(t[p + 3]));
    if (startOk && endOk) return true;
  }
  return false;
}

std::string sha256Base64(std::string_view text) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
  unsigned char b64[64];
  // A 32-byte digest encodes to 44 Base64 characters; n excludes the terminating NUL that
  // EVP_EncodeBlock writes.
  int n = EVP_EncodeBlock(b64, digest, SHA256_DIGEST_LENGTH);
  return std::string(reinterpret_cast<char*>(b64), static_cast<size_t>(n));
}
}  // namespace

std::vector<std::string> inlineScriptHashes(std::string_view html) {
  std::vector<std::string> hashes;
  // Searching a lowercased copy also finds "<SCRIPT". tolower keeps every byte in place, so
  // offsets found in low are valid in html, and the hash is taken over the script text as written.
  std::string low = lower(html);
  size_t pos = 0;
  while ((pos = low.find("<script", pos)) != std::string::npos) {
    size_t tagEnd = low.find('>', pos);
    // An unclosed tag or script element ends the scan, and nothing after it is hashed.
    if (tagEnd == std::string::npos) break;
    size_t close = low.find("</script", tagEnd);
    if (close == std::string::npos) break;
    // 7 and 8 are the lengths of "<script" and "</script".
    std::string_view attrs = std::string_view(html).substr(pos + 7, tagEnd - pos - 7);
    if (!hasSrcAttribute(attrs)) {
      hashes.push_back("'sha256-" + sha256Base64(html.substr(tagEnd + 1, close - tagEnd - 1)) +
                       "'");
    }
    pos = close + 8;
  }
  return hashes;
}

std::string buildCsp(const CspDirectives& csp, const std::vector<std::string>& scriptHashes) {
  std::string out;
  // Directives are joined with "; ", and hashes are appended only to a directive named exactly
  // "script-src". E.g. default-src 'self' and script-src 'self' with hash H give "default-src
  // 'self'; script-src 'self' H". Without such a directive the hashes are dropped.
  for (const auto& [name, value] : csp) {
    if (!out.empty()) out += "; ";
    out += name + " " + value;
    if (name == "script-src") {
      for (const auto& h : scriptHashes) out += " " + h;
    }
  }
  return out;
}

WebResponse resolveWebRequest(const WebFiles& files, std::string_view path,
                              const CspDirectives& csp, const HtmlTransform& transform) {
  std::string p(path.empty() ? "/" : path);
  // Lookup order for "/laporan/penjualan": the path itself, "/laporan/penjualan.html",
  // "/laporan/penjualan/index.html", then "/index.html". A trailing slash is stripped before
  // "/index.html" is added, so "/docs/" also tries "/docs/index.html".
  if (p == "/") p = "/index.html";
  const EmbeddedFile* f = files.find(p);
  if (!f) f = files.find(p + ".html");
  if (!f) {
    std::string dir = p.back() == '/' ? p.substr(0, p.size() - 1) : p;
    f = files.find(dir + "/index.html");
  }
  if (!f) f = files.find("/index.html");  // every client-side route loads the application
  WebResponse r;
  // Only reached when the table has no "/index.html".
  if (!f) {
    r.status = 404;
    r.mime = "text/plain; charset=utf-8";
    r.body = "Berkas antarmuka tidak ditemukan.";
    return r;
  }
  r.path = f->path;
  r.mime = mimeTypeFor(r.path);
  r.body = gunzip(f->gz, f->gzSize);
  // A prefix test, so the charset suffix does not matter.
  r.html = r.mime.rfind("text/html", 0) == 0;
  r.headers.emplace_back("Content-Type", r.mime);
  r.headers.emplace_back("X-Content-Type-Options", "nosniff");
  if (r.html) {
    if (transform) r.body = transform(std::move(r.body));
    r.headers.emplace_back("Content-Security-Policy", buildCsp(csp, inlineScriptHashes(r.body)));
    // Only HTML responses get no-store; other files carry no caching header here.
    r.headers.emplace_back("Cache-Control", "no-store");
  }
  return r;
}

}  // namespace dravona
