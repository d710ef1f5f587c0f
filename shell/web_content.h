// Serving the embedded UI: path resolution with the single-page fallback, MIME types, and
// the content-security policy with the hash of every inline script of an HTML page.
// The window's scheme handler and serve mode both answer through resolveWebRequest.
//
//   WebFiles files(embeddedFiles());
//   WebResponse r = resolveWebRequest(files, "/laporan/penjualan", appConfig().csp);
//   // r.path == "/index.html", r.headers holds Content-Security-Policy
#pragma once

#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "shell/embedded_files.h"

namespace dravona {

class WebFiles {
 public:
  explicit WebFiles(std::span<const EmbeddedFile> table);
  const EmbeddedFile* find(std::string_view path) const;
  size_t size() const { return byPath_.size(); }

 private:
  std::map<std::string, const EmbeddedFile*, std::less<>> byPath_;
};

struct WebResponse {
  int status = 200;
  std::string path;  // the stored file that answered
  std::string mime;
  std::string body;  // decompressed
  bool html = false;
  std::vector<std::pair<std::string, std::string>> headers;
};

using CspDirectives = std::vector<std::pair<std::string, std::string>>;
// Rewrites an HTML page before it is hashed and sent (serve mode adds its bridge secret).
using HtmlTransform = std::function<std::string(std::string)>;

std::string mimeTypeFor(std::string_view path);
// "'sha256-<base64>'" for each inline <script> element (one without a src attribute).
std::vector<std::string> inlineScriptHashes(std::string_view html);
std::string buildCsp(const CspDirectives& csp, const std::vector<std::string>& scriptHashes);
// Resolves the request path (without query) and builds the answer.
WebResponse resolveWebRequest(const WebFiles& files, std::string_view path,
                              const CspDirectives& csp, const HtmlTransform& transform = {});

}  // namespace dravona
