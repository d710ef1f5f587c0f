// JSON read from outside the process (request bodies, server replies, bridge arguments, the
// command line) goes through this one reader. It refuses text longer than a byte limit or
// nested deeper than a depth limit before anything recursive (a copy, a dump, a comparison)
// touches the value: those recurse once per level and a hostile document of a hundred
// thousand levels would overflow the stack.
//
//   JsonRead r = readJson(req.body);                // the default limits
//   if (!r.ok()) return refuse(r.error);            // TooLarge, TooDeep or Syntax
//   use(r.value);
//
// Never throws for bad input; the depth check is a linear scan, the parse is nlohmann's
// (whose parser and destructor do not recurse).
#pragma once

#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

namespace dravona {

// Deeper than any document the program writes (a push event or a pull row is under ten).
inline constexpr size_t JSON_DEPTH_MAX = 64;
// The largest body the server or serve mode reads; the HTTP layers cap their bodies at this.
inline constexpr size_t JSON_BYTES_MAX = 16 * 1024 * 1024;

struct JsonLimits {
  size_t maxDepth = JSON_DEPTH_MAX;
  size_t maxBytes = JSON_BYTES_MAX;
};

enum class JsonReadError { None, TooLarge, TooDeep, Syntax };

struct JsonRead {
  nlohmann::json value;  // null unless ok()
  JsonReadError error = JsonReadError::None;
  bool ok() const { return error == JsonReadError::None; }
};

JsonRead readJson(std::string_view text, JsonLimits limits = {});

// The deepest nesting of arrays and objects in the text, counting no further than `stopAt`
// (strings are skipped, so brackets inside them do not count). Syntax is not checked.
size_t jsonDepth(std::string_view text, size_t stopAt);

}  // namespace dravona
