// Plain text as users type it: white space trimmed, characters counted, ASCII case folded. Every
// rule that checks a typed name, note or code trims and counts here, so " Toko " and a
// three-character Javanese name measure the same in every screen.
//
//   trimBlanks("  Beras \n");   // "Beras" (a view into the argument)
//   charCount("Kopi Ñ");        // 6: characters, not bytes
//   lowerAscii("QRIS-01");      // "qris-01"; bytes past ASCII are left as they are
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace dravona {

// Without leading and trailing white space (blank, tab, line ends, form feed, vertical tab).
std::string_view trimBlanks(std::string_view text);
// The number of characters of UTF-8 text (continuation bytes are not counted).
size_t charCount(std::string_view text);
// A-Z made a-z; every other byte kept.
std::string lowerAscii(std::string_view text);

}  // namespace dravona
