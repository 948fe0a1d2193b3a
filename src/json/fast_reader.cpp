#include "json/fast_reader.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <system_error>

#include "base/utf8.h"

namespace kabuk::json {

namespace {

using nlohmann::json;

// Bytes that a string takes as they stand: printable ASCII but the quote and the backslash.
constexpr std::array<bool, 256> kPlainByte = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[c] = c != '"' && c != '\\';
  return plain;
}();

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 sequence at `p` (as the library checks it: no
// overlong forms, no surrogates, nothing past U+10FFFF), or 0.
std::size_t utf8_sequence(const char* p, const char* end) {
  const std::size_t avail = static_cast<std::size_t>(end - p);
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(p[i]); };
  auto trail = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < avail && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned c = byte(0);
  if (c >= 0xC2 && c <= 0xDF) return trail(1) ? 2 : 0;
  if (c == 0xE0) return trail(1, 0xA0, 0xBF) && trail(2) ? 3 : 0;
  if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) return trail(1) && trail(2) ? 3 : 0;
  if (c == 0xED) return trail(1, 0x80, 0x9F) && trail(2) ? 3 : 0;
  if (c == 0xF0) return trail(1, 0x90, 0xBF) && trail(2) && trail(3) ? 4 : 0;
  if (c >= 0xF1 && c <= 0xF3) return trail(1) && trail(2) && trail(3) ? 4 : 0;
  if (c == 0xF4) return trail(1, 0x80, 0x8F) && trail(2) && trail(3) ? 4 : 0;
  return 0;
}

class Reader {
 public:
  explicit Reader(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  bool document(json& out) {
    skip_space();
    if (!value(out, 0)) return false;
    skip_space();
    return p_ == end_;
  }

 private:
  const char* p_;
  const char* end_;

  bool at(char c) const { return p_ != end_ && *p_ == c; }

  void skip_space() {
    while (p_ != end_ && (*p_ == ' ' || *p_ == '\n' || *p_ == '\r' || *p_ == '\t')) ++p_;
  }

  bool word(std::string_view w) {
    if (static_cast<std::size_t>(end_ - p_) < w.size() || std::memcmp(p_, w.data(), w.size()) != 0) return false;
    p_ += w.size();
    return true;
  }

  bool value(json& out, int depth) {
    if (p_ == end_) return false;
    switch (*p_) {
      case '{':
        return object(out, depth + 1);
      case '[':
        return array(out, depth + 1);
      case '"': {
        std::string text;
        if (!string(text)) return false;
        out = std::move(text);
        return true;
      }
      case 't':
        if (!word("true")) return false;
        out = true;
        return true;
      case 'f':
        if (!word("false")) return false;
        out = false;
        return true;
      case 'n':
        if (!word("null")) return false;
        out = nullptr;
        return true;
      default:
        return number(out);
    }
  }

  // Past an opening mark: true when the closing mark follows at once, and steps past it.
  bool opens_empty(char close) {
    ++p_;
    skip_space();
    if (!at(close)) return false;
    ++p_;
    return true;
  }

  enum class Next { entry, closed, malformed };

  // After a member or an item: a comma, the closing mark, or neither.
  Next after_entry(char close) {
    skip_space();
    if (at(',')) {
      ++p_;
      skip_space();
      return Next::entry;
    }
    if (!at(close)) return Next::malformed;
    ++p_;
    return Next::closed;
  }

  bool object(json& out, int depth) {
    if (depth > kFastReadDepth) return false;
    out = json::object();
    if (opens_empty('}')) return true;
    auto& members = out.get_ref<json::object_t&>();
    for (;;) {
      if (!at('"')) return false;
      std::string key;
      if (!string(key)) return false;
      skip_space();
      if (!at(':')) return false;
      ++p_;
      skip_space();
      // A key given again replaces the value it had, as the library's parser does.
      if (!value(members[std::move(key)], depth)) return false;
      Next next = after_entry('}');
      if (next != Next::entry) return next == Next::closed;
    }
  }

  bool array(json& out, int depth) {
    if (depth > kFastReadDepth) return false;
    out = json::array();
    if (opens_empty(']')) return true;
    auto& items = out.get_ref<json::array_t&>();
    for (;;) {
      items.emplace_back();
      if (!value(items.back(), depth)) return false;
      Next next = after_entry(']');
      if (next != Next::entry) return next == Next::closed;
    }
  }

  // From the opening quote to past the closing one.
  bool string(std::string& out) {
    ++p_;
    for (;;) {
      const char* run = p_;
      while (p_ != end_ && kPlainByte[static_cast<unsigned char>(*p_)]) ++p_;
      out.append(run, p_);
      if (p_ == end_) return false;
      const auto c = static_cast<unsigned char>(*p_);
      if (c == '"') {
        ++p_;
        return true;
      }
      if (c == '\\') {
        if (!escape(out)) return false;
        continue;
      }
      if (c < 0x20) return false;  // a control character must be escaped
      std::size_t n = utf8_sequence(p_, end_);
      if (n == 0) return false;
      out.append(p_, n);
      p_ += n;
    }
  }

  // Four hexadecimal digits, or -1.
  long hex4() {
    if (end_ - p_ < 4) return -1;
    long v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = *p_++;
      int d = is_digit(c) ? c - '0' : (c >= 'a' && c <= 'f') ? c - 'a' + 10 : (c >= 'A' && c <= 'F') ? c - 'A' + 10 : -1;
      if (d < 0) return -1;
      v = v * 16 + d;
    }
    return v;
  }

  bool escape(std::string& out) {
    ++p_;
    if (p_ == end_) return false;
    switch (*p_++) {
      case '"': out += '"'; return true;
      case '\\': out += '\\'; return true;
      case '/': out += '/'; return true;
      case 'b': out += '\b'; return true;
      case 'f': out += '\f'; return true;
      case 'n': out += '\n'; return true;
      case 'r': out += '\r'; return true;
      case 't': out += '\t'; return true;
      case 'u': break;
      default: return false;
    }
    long cp = hex4();
    if (cp < 0) return false;
    if (cp >= 0xD800 && cp <= 0xDBFF) {
      // A high surrogate takes the low one that must follow it.
      if (end_ - p_ < 2 || p_[0] != '\\' || p_[1] != 'u') return false;
      p_ += 2;
      long low = hex4();
      if (low < 0xDC00 || low > 0xDFFF) return false;
      cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
    } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
      return false;
    }
    append_utf8(out, static_cast<char32_t>(cp));
    return true;
  }

  bool digits() {
    if (p_ == end_ || !is_digit(*p_)) return false;
    while (p_ != end_ && is_digit(*p_)) ++p_;
    return true;
  }

  // The number grammar of JSON; a text without fraction or exponent is an integer, signed
  // when it has a minus sign, as the library keeps it.
  bool number(json& out) {
    const char* start = p_;
    const bool negative = at('-');
    if (negative) ++p_;
    if (at('0')) {
      ++p_;
    } else if (!digits()) {
      return false;
    }
    bool integral = true;
    if (at('.')) {
      integral = false;
      ++p_;
      if (!digits()) return false;
    }
    if (at('e') || at('E')) {
      integral = false;
      ++p_;
      if (at('+') || at('-')) ++p_;
      if (!digits()) return false;
    }
    if (integral && negative) {
      json::number_integer_t v = 0;
      auto [end, ec] = std::from_chars(start, p_, v);
      if (ec != std::errc{} || end != p_) return false;  // beyond 64 bits: the library makes it a double
      out = v;
      return true;
    }
    if (integral) {
      json::number_unsigned_t v = 0;
      auto [end, ec] = std::from_chars(start, p_, v);
      if (ec != std::errc{} || end != p_) return false;
      out = v;
      return true;
    }
    double v = 0;
    auto [end, ec] = std::from_chars(start, p_, v);
    if (ec != std::errc{} || end != p_ || !std::isfinite(v)) return false;
    out = v;
    return true;
  }
};

}  // namespace

std::optional<json> read_fast(std::string_view text) {
  json out;
  Reader reader(text);
  if (!reader.document(out)) return std::nullopt;
  return out;
}

}  // namespace kabuk::json
