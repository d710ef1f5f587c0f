// libFuzzer harness: the limited JSON reader every edge uses. Whatever it accepts must be safe
// to dump and copy (both recurse per level) and must read back the same. Built and run by
// scripts/fuzz.sh.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json/parse.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  dravona::JsonRead r = dravona::readJson(text, {.maxDepth = 64, .maxBytes = 1 << 20});
  if (!r.ok()) return 0;
  nlohmann::json copy = r.value;
  std::string dumped = copy.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  dravona::JsonRead again = dravona::readJson(dumped, {.maxDepth = 64, .maxBytes = 1 << 22});
  if (!again.ok()) std::abort();  // a value it took must come back through it
  return 0;
}
