#pragma once
// How a name or a line from a file is shown on a terminal: as it is, but
// for what would act on the terminal instead of showing, each replaced by
// "?": C0 controls and DEL, the C1 controls as single bytes (what an 8-bit
// terminal takes for them), and U+0080 to U+009F in UTF-8 (what a UTF-8
// terminal does). Other bytes, UTF-8 or not, pass unchanged, so that a name
// shows as the system's own listing shows it.
#include <cstddef>
#include <span>
#include <string_view>

#include "format/names.hpp"

namespace dezarple {

// The UTF-8 character at the front of `text`: its length and its code
// point; a length of 0 where the bytes there are not one of two bytes or
// more, in its shortest form.
struct Utf8At {
    std::size_t length = 0;
    char32_t code = 0;
};
constexpr Utf8At utf8_at(std::string_view text) {
    if (text.empty()) return {};
    const auto lead = static_cast<unsigned char>(text[0]);
    const std::size_t length = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    if (length == 0 || text.size() < length) return {};
    char32_t code = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        const auto next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80) return {};
        code = code << 6 | (next & 0x3F);
    }
    // A longer form than the character needs, a surrogate or a code past
    // U+10FFFF is no UTF-8: its bytes are taken one by one.
    constexpr char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < least[length] || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return {};
    return {length, code};
}

// Whether `text` holds a byte above 0x7F and reads as UTF-8 throughout.
constexpr bool is_utf8_beyond_ascii(std::string_view text) {
    bool beyond = false;
    for (std::size_t i = 0; i < text.size();) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            ++i;
            continue;
        }
        const Utf8At character = utf8_at(text.substr(i));
        if (character.length == 0) return false;
        beyond = true;
        i += character.length;
    }
    return beyond;
}

// The shown form of as much of `text` as `into` holds, written there; it is
// never longer than the text. Needs no memory of its own.
constexpr std::string_view shown_into(std::string_view text, std::span<char> into) {
    std::size_t out = 0;
    for (std::size_t i = 0; i < text.size() && out < into.size();) {
        const Utf8At character = utf8_at(text.substr(i));
        if (character.length > 0 && (character.code < 0x80 || character.code > 0x9F)) {
            if (out + character.length > into.size()) break;
            for (std::size_t k = 0; k < character.length; ++k) into[out++] = text[i + k];
            i += character.length;
            continue;
        }
        const auto byte = static_cast<unsigned char>(text[i]);
        const bool acts = character.length > 0 || is_control_character(byte) || (byte >= 0x80 && byte <= 0x9F);
        into[out++] = acts ? '?' : text[i];
        i += character.length > 0 ? character.length : 1;
    }
    return {into.data(), out};
}

// The columns a terminal gives the character `c`: none for a combining
// mark, two for the wide characters of East Asian scripts and emoji, one
// for the rest.
constexpr std::size_t columns_of(char32_t c) {
    if ((c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
        (c >= 0x200B && c <= 0x200F) || (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE00 && c <= 0xFE0F) ||
        (c >= 0xFE20 && c <= 0xFE2F)) {
        return 0;
    }
    if ((c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) || (c >= 0xAC00 && c <= 0xD7A3) ||
        (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
        (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x1F300 && c <= 0x1F64F) || (c >= 0x1F680 && c <= 0x1F6FF) ||
        (c >= 0x1F900 && c <= 0x1F9FF) || (c >= 0x1FA70 && c <= 0x1FAFF) ||
        (c >= 0x20000 && c <= 0x3FFFD)) {
        return 2;
    }
    return 1;
}

// The columns a shown text takes: those of each character of its UTF-8,
// and one for each byte that is not UTF-8.
constexpr std::size_t display_width(std::string_view shown) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < shown.size();) {
        const Utf8At character = utf8_at(shown.substr(i));
        width += character.length > 0 ? columns_of(character.code) : 1;
        i += character.length > 0 ? character.length : 1;
    }
    return width;
}

// As much of a shown text as fits in `columns` columns, cut between
// characters, never inside one.
constexpr std::string_view first_columns(std::string_view shown, std::size_t columns) {
    std::size_t width = 0;
    for (std::size_t i = 0; i < shown.size();) {
        const Utf8At character = utf8_at(shown.substr(i));
        const std::size_t length = character.length > 0 ? character.length : 1;
        width += character.length > 0 ? columns_of(character.code) : 1;
        if (width > columns) return shown.substr(0, i);
        i += length;
    }
    return shown;
}

}  // namespace dezarple
