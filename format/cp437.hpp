#pragma once
#include <string>
#include <string_view>

namespace dezarple {

// The bytes as a code page 437 console shows them, in UTF-8: the drawing
// bytes as their glyphs, and every control byte but the line feed as its
// glyph, so that no raw control byte reaches a terminal.
std::string cp437_to_utf8(std::string_view bytes);

// The character a code page 437 console shows for `byte`: the glyph for a
// control byte, as above.
char16_t cp437_glyph(unsigned char byte);

// The character a byte of a file name stands for: printable ASCII and the
// bytes 0x80-0xFF as code page 437 has them, control bytes as themselves
// (no file system takes them for a glyph).
char16_t cp437_name_character(unsigned char byte);

// A file name's bytes as the characters they stand for (above), in UTF-8.
std::string cp437_name_to_utf8(std::string_view bytes);

// The byte of a file name that stands for `character`; '?', which no
// Windows name holds, for one the code page lacks.
unsigned char cp437_name_byte(char16_t character);

}  // namespace dezarple
