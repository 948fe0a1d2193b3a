// Code-point helpers shared by the regular-expression engine and URL Pattern: UTF-8
// decoding and encoding, identifier classes and simple case folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/utf8.h"

namespace kabuk::url {

inline constexpr char32_t kReplacementCharacter = 0xFFFD;
inline constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Decodes the code point at `index`; sets `length` to the bytes it took. A malformed
// sequence decodes as U+FFFD over one byte, so every input makes progress.
char32_t decode_utf8_at(std::string_view text, std::size_t index, std::size_t& length);

// True when `text` is well-formed UTF-8 without surrogates.
bool is_valid_utf8(std::string_view text);

using kabuk::append_utf8;

// ID_Start / ID_Continue of the Unicode character database (the XID forms).
bool is_identifier_start(char32_t code_point);
bool is_identifier_part(char32_t code_point);

// Simple case folding, as regular expressions with the unicode flags canonicalise for
// case-insensitive matching.
// NOTE: covers the Latin, Greek, Cyrillic, Armenian and full-width letter blocks and the
// few compatibility letters that fold into them, not the whole folding table.
char32_t simple_case_fold(char32_t code_point);

// Every code point whose simple case folding equals that of `code_point`, itself
// included; at most `capacity` are written to `out`, and the count is returned.
std::size_t case_variants(char32_t code_point, char32_t* out, std::size_t capacity);

}  // namespace kabuk::url
