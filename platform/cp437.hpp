#pragma once
#include <string>
#include <string_view>

namespace dezarple {

// The bytes as a code page 437 console shows them, in UTF-8: the drawing
// bytes as their glyphs, and every control byte but the line feed as its
// glyph, so that no raw control byte reaches a terminal.
std::string cp437_to_utf8(std::string_view bytes);

}  // namespace dezarple
