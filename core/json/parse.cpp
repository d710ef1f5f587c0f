// The limited JSON reader (see parse.h).
#include "core/json/parse.h"

namespace dravona {

// A single pass that skips string contents, including escaped quotes. Closers at depth 0 are
// ignored. It stops as soon as depth passes stopAt, so it never returns more than stopAt + 1.
size_t jsonDepth(std::string_view text, size_t stopAt) {
  size_t depth = 0, deepest = 0;
  bool inString = false, escaped = false;
  for (char c : text) {
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"') {
      inString = true;
    } else if (c == '[' || c == '{') {
      if (++depth > deepest) {
        deepest = depth;
        if (deepest > stopAt) return deepest;
      }
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

// Size is checked first, then depth, then a parse with exceptions off. A syntax error gives a
// discarded value, which is reset to null.
JsonRead readJson(std::string_view text, JsonLimits limits) {
  JsonRead r;
  if (text.size() > limits.maxBytes) {
    r.error = JsonReadError::TooLarge;
  } else if (jsonDepth(text, limits.maxDepth) > limits.maxDepth) {
    r.error = JsonReadError::TooDeep;
  } else {
    r.value = nlohmann::json::parse(text, nullptr, false);
    if (r.value.is_discarded()) {
      r.value = nullptr;
      r.error = JsonReadError::Syntax;
    }
  }
  return r;
}

}  // namespace dravona
