/*
 * Parses JSON text into a `Value` tree that keeps object members in document order, converts
 * between that tree and nlohmann::json, writes it back out as compact text, and builds the error
 * messages the field readers return. `parse` runs nlohmann's SAX parser with a `Builder` that
 * keeps a stack of pointers to the containers still open. When nesting goes too deep, `Builder`
 * only records the fact, and `depth_position` rescans the text to find the offending bracket. The
 * `read_*` functions check a value's kind and return either its contents or a message made by
 * `invalid_type`/`invalid_value`, which both go through `describe`.
 */
#include "json/json.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace kabuk::json {

Value Value::from_bool(bool b) {
  Value v;
  v.kind = Kind::boolean;
  v.boolean = b;
  return v;
}

Value Value::from_double(double d) {
  Value v;
  v.kind = Kind::number;
  v.number = d;
  v.number_type = NumberType::floating;
  return v;
}

// Only negative values get NumberType::integer; a non-negative one goes through from_uint. So
// from_int(5) and from_uint(5) set the same fields and compare equal under the defaulted
// operator==.
Value Value::from_int(std::int64_t i) {
  if (i >= 0) return from_uint(static_cast<std::uint64_t>(i));
  Value v;
  v.kind = Kind::number;
  v.number = static_cast<double>(i);
  v.number_type = NumberType::integer;
  v.integer = i;
  return v;
}

// `number` also gets the value as a double, so read_f64 works on every number kind; above 2^53
// that double may not hold the exact value, but `unsigned_integer` still does.
Value Value::from_uint(std::uint64_t u) {
  Value v;
  v.kind = Kind::number;
  v.number = static_cast<double>(u);
  v.number_type = NumberType::unsigned_integer;
  v.unsigned_integer = u;
  return v;
}

Value Value::from_string(std::string s) {
  Value v;
  v.kind = Kind::string;
  v.string = std::move(s);
  return v;
}

Value Value::from_array(Array a) {
  Value v;
  v.kind = Kind::array;
  v.array = std::move(a);
  return v;
}

Value Value::from_object(Object o) {
  Value v;
  v.kind = Kind::object;
  v.object = std::move(o);
  return v;
}

// A linear scan that stops at the first match, so a later duplicate of the key is never returned;
// any kind other than object gives null.
const Value* Value::find(std::string_view key) const {
  if (kind != Kind::object) return nullptr;
  for (const auto& [k, v] : object)
    if (k == key) return &v;
  return nullptr;
}

namespace {

constexpr std::string_view parse_error_prefix = "[json.exception.";

// Builds a Value from the parser's events. Containers under construction are reached
// through pointers to the last element of their parent, which does not move until the
// container is finished.
class Builder {
 public:
  using json = nlohmann::json;

  explicit Builder(std::size_t max_depth) : max_depth_(max_depth) {}

  bool null() { add(Value{}); return true; }
  bool boolean(bool b) { add(Value::from_bool(b)); return true; }
  bool number_integer(json::number_integer_t i) { add(Value::from_int(i)); return true; }
  bool number_unsigned(json::number_unsigned_t u) { add(Value::from_uint(u)); return true; }
  bool number_float(json::number_float_t d, const json::string_t&) {
    add(Value::from_double(d));
    return true;
  }
  bool string(json::string_t& s) { add(Value::from_string(std::move(s))); return true; }
  bool binary(json::binary_t&) { return false; }  // not produced by the text parser
  bool start_object(std::size_t) { return open(Kind::object); }
  // Appends the member with a null placeholder value; the value event that follows fills it
  // through add(), which writes to object.back().second.
  bool key(json::string_t& k) {
    stack_.back()->object.emplace_back(std::move(k), Value{});
    return true;
  }
  bool end_object() { stack_.pop_back(); return true; }
  bool start_array(std::size_t) { return open(Kind::array); }
  bool end_array() { stack_.pop_back(); return true; }
  // Returning false makes sax_parse stop and return false; parse then reports error_ because
  // too_deep_ stays unset.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    std::string_view what = ex.what();
    // Drop nlohmann's "[json.exception.parse_error.101] " identifier.
    if (what.substr(0, parse_error_prefix.size()) == parse_error_prefix) {
      auto close = what.find("] ");
      // Skips past "] ". If no "] " is found, the whole message is kept.
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    error_ = std::string(what);
    return false;
  }

  bool too_deep() const { return too_deep_; }
  const std::string& error() const { return error_; }
  Value take() { return std::move(root_); }

 private:
  // Returns the address of the slot just filled, so open() can push that slot onto the stack as
  // the new innermost container.
  Value* add(Value v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Value* top = stack_.back();
    if (top->kind == Kind::array) {
      top->array.push_back(std::move(v));
      return &top->array.back();
    }
    top->object.back().second = std::move(v);
    return &top->object.back().second;
  }

  bool open(Kind kind) {
    // The stack holds one entry per open container, so with max_depth 512 the 513th nested bracket
    // is refused, and with max_depth 0 any array or object is refused. Returning false stops the
    // parse without calling parse_error.
    if (stack_.size() >= max_depth_) {
      too_deep_ = true;
      return false;
    }
    Value v;
    v.kind = kind;
    stack_.push_back(add(std::move(v)));
    return true;
  }

  std::size_t max_depth_;
  Value root_;
  std::vector<Value*> stack_;
  bool too_deep_ = false;
  std::string error_;
};

// Where nesting first goes past `max_depth`, as "line L, column C" of that bracket.
// Only called once the parser has accepted the text up to that point.
std::string depth_position(std::string_view text, std::size_t max_depth) {
  std::size_t depth = 0, line = 1, line_start = 0;
  bool in_string = false, escaped = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (in_string) {
      if (escaped) escaped = false;
      else if (c == '\\') escaped = true;
      else if (c == '"') in_string = false;
      continue;
    }
    if (c == '\n') {
      ++line;
      line_start = i + 1;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth)
        return "line " + std::to_string(line) + ", column " + std::to_string(i - line_start + 1);
    } else if (c == ']' || c == '}') {
      // Cannot underflow on the accepted text before the deep bracket, because every closing
      // bracket there matches an earlier opening one.
      --depth;
    }
  }
  // Only reached if no bracket goes past max_depth; the position then points at the last byte.
  return "line " + std::to_string(line) + ", column " + std::to_string(text.size() - line_start);
}

constexpr std::string_view unexpected_nul = "unexpected NUL byte; expected end of input";

// "line L, column C" of the byte at `offset`, counting columns from 1.
std::string text_position(std::string_view text, std::size_t offset) {
  std::size_t line = 1, line_start = 0;
  for (std::size_t i = 0; i < offset && i < text.size(); ++i)
    if (text[i] == '\n') {
      ++line;
      line_start = i + 1;
    }
  return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1);
}

std::string format_double(double d) {
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d < 0 ? "-inf" : "inf";
  char buf[40];
  // Tries 1 to 17 significant digits and keeps the first text that reads back as exactly `d`. For
  // 0.1, precision 1 gives "0.1", which reads back equal. For 2.5, precision 1 gives "2" and
  // precision 2 gives "2.5".
  for (int precision = 1; precision <= 17; ++precision) {
    std::snprintf(buf, sizeof buf, "%.*g", precision, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  std::string s = buf;
  // Marks integral doubles as floating in messages: 3.0 prints as "3" under %g and becomes "3.0".
  // A text with an exponent, such as "1e+20", is left as it is.
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

std::string escape_for_message(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"
std::string one_of(std::span<const std::string_view> names) {
  std::string out;
  if (names.size() == 1) return "`" + std::string(names[0]) + "`";
  if (names.size() == 2)
    return "`" + std::string(names[0]) + "` or `" + std::string(names[1]) + "`";
  // An empty list would yield only "one of "; unknown_field and unknown_variant check for empty
  // before calling this.
  out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += "`";
    out += names[i];
    out += "`";
  }
  return out;
}

void dump_into(const Value& v, std::string& out) {
  switch (v.kind) {
    case Kind::null: out += "null"; return;
    case Kind::boolean: out += v.boolean ? "true" : "false"; return;
    case Kind::number:
      switch (v.number_type) {
        // Integers are written through to_string from the exact integer fields, not from the
        // double, so values above 2^53 keep every digit.
        case NumberType::integer: out += std::to_string(v.integer); return;
        case NumberType::unsigned_integer: out += std::to_string(v.unsigned_integer); return;
        case NumberType::floating: out += nlohmann::json(v.number).dump(); return;
      }
      return;
    // nlohmann's dump supplies JSON string escaping, both here and for the object keys below.
    case Kind::string: out += nlohmann::json(v.string).dump(); return;
    case Kind::array:
      out += '[';
      for (std::size_t i = 0; i < v.array.size(); ++i) {
        if (i) out += ',';
        dump_into(v.array[i], out);
      }
      out += ']';
      return;
    case Kind::object:
      out += '{';
      for (std::size_t i = 0; i < v.object.size(); ++i) {
        if (i) out += ',';
        out += nlohmann::json(v.object[i].first).dump();
        out += ':';
        dump_into(v.object[i].second, out);
      }
      out += '}';
      return;
  }
}

bool from_nlohmann_into(const nlohmann::json& j, std::size_t depth_left, Value& out) {
  using T = nlohmann::json::value_t;
  switch (j.type()) {
    case T::null:
    // A discarded value is written as null.
    case T::discarded: out = Value{}; return true;
    case T::boolean: out = Value::from_bool(j.get<bool>()); return true;
    case T::number_integer: out = Value::from_int(j.get<std::int64_t>()); return true;
    case T::number_unsigned: out = Value::from_uint(j.get<std::uint64_t>()); return true;
    case T::number_float: out = Value::from_double(j.get<double>()); return true;
    case T::string: out = Value::from_string(j.get<std::string>()); return true;
    case T::binary: {
      // Bytes become an array of numbers, as nlohmann itself writes them.
      Array a;
      for (auto b : j.get_binary()) a.push_back(Value::from_uint(b));
      out = Value::from_array(std::move(a));
      return true;
    }
    case T::array: {
      // Each container uses up one level, so max_depth 0 refuses any array or object while scalars
      // still convert. On failure `out` is left partly filled; from_nlohmann then discards it.
      if (depth_left == 0) return false;
      out = Value::from_array({});
      out.array.reserve(j.size());
      for (const auto& item : j) {
        out.array.emplace_back();
        if (!from_nlohmann_into(item, depth_left - 1, out.array.back())) return false;
      }
      return true;
    }
    case T::object: {
      if (depth_left == 0) return false;
      out = Value::from_object({});
      out.object.reserve(j.size());
      for (auto it = j.begin(); it != j.end(); ++it) {
        out.object.emplace_back(it.key(), Value{});
        if (!from_nlohmann_into(it.value(), depth_left - 1, out.object.back().second))
          return false;
      }
      return true;
    }
  }
  out = Value{};
  return true;
}

}  // namespace

expected<Value, std::string> parse(std::string_view text, std::size_t max_depth) {
  // nlohmann's lexer takes a NUL byte for the end of the input and would accept whatever
  // follows it. A raw NUL is valid nowhere in JSON, so a text that is JSON up to it is
  // refused at the NUL, and any earlier error is reported as the lexer sees it.
  if (auto nul = text.find('\0'); nul != std::string_view::npos) {
    // The prefix has no NUL, so this recursion goes only one level deep. A syntax error or depth
    // error before the NUL is returned unchanged.
    auto before = parse(text.substr(0, nul), max_depth);
    if (!before) return before;
    // The position is that of the NUL itself, counted in the full text.
    return unexpected("parse error at " + text_position(text, nul) +
                      ": syntax error while parsing value - " + std::string(unexpected_nul));
  }
  Builder builder(max_depth);
  bool ok = false;
  try {
    ok = nlohmann::json::sax_parse(text.begin(), text.end(), &builder);
  } catch (const std::exception& e) {
    // The SAX parser reports through parse_error; this only guards allocation failure.
    return unexpected(std::string(e.what()));
  }
  if (ok) return builder.take();
  // too_deep_ is set only when open() refused a container, so this error is chosen over the
  // (empty) error_ of parse_error.
  if (builder.too_deep())
    return unexpected(std::string(recursion_limit_exceeded) + " at " + depth_position(text, max_depth));
  return unexpected(builder.error());
}

nlohmann::json to_nlohmann(const Value& v) {
  switch (v.kind) {
    case Kind::null: return nullptr;
    case Kind::boolean: return v.boolean;
    case Kind::number:
      switch (v.number_type) {
        case NumberType::integer: return v.integer;
        case NumberType::unsigned_integer: return v.unsigned_integer;
        case NumberType::floating: return v.number;
      }
      return v.number;
    case Kind::string: return v.string;
    case Kind::array: {
      auto a = nlohmann::json::array();
      for (const auto& item : v.array) a.push_back(to_nlohmann(item));
      return a;
    }
    case Kind::object: {
      auto o = nlohmann::json::object();
      // Assigning by key means that, of duplicate members, the later one overwrites the earlier.
      for (const auto& [k, item] : v.object) o[k] = to_nlohmann(item);
      return o;
    }
  }
  return nullptr;
}

// Scalars at the top level succeed whatever max_depth is; only arrays and objects use up depth.
expected<Value, std::string> from_nlohmann(const nlohmann::json& value, std::size_t max_depth) {
  Value out;
  if (!from_nlohmann_into(value, max_depth, out))
    return unexpected(std::string(recursion_limit_exceeded));
  return out;
}

std::string dump(const Value& value) {
  std::string out;
  dump_into(value, out);
  return out;
}

std::string describe(const Value& v) {
  switch (v.kind) {
    case Kind::null: return "null";
    case Kind::boolean: return v.boolean ? "boolean `true`" : "boolean `false`";
    case Kind::number:
      switch (v.number_type) {
        // Signed and unsigned integers are described the same way, e.g. "integer `-3`" and
        // "integer `7`".
        case NumberType::integer: return "integer `" + std::to_string(v.integer) + "`";
        case NumberType::unsigned_integer:
          return "integer `" + std::to_string(v.unsigned_integer) + "`";
        case NumberType::floating: return "floating point `" + format_double(v.number) + "`";
      }
      return "number";
    case Kind::string: return "string \"" + escape_for_message(v.string) + "\"";
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "value";
}

std::string invalid_type(const Value& found, std::string_view wanted) {
  return "invalid type: " + describe(found) + ", expected " + std::string(wanted);
}

std::string invalid_value(const Value& found, std::string_view wanted) {
  return "invalid value: " + describe(found) + ", expected " + std::string(wanted);
}

std::string invalid_length(std::size_t n, std::string_view wanted) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(wanted);
}

std::string unknown_field(std::string_view key, std::span<const std::string_view> accepted) {
  std::string out = "unknown field `" + std::string(key) + "`, ";
  if (accepted.empty()) return out + "there are no fields";
  return out + "expected " + one_of(accepted);
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> accepted) {
  std::string out = "unknown variant `" + std::string(name) + "`, ";
  if (accepted.empty()) return out + "there are no variants";
  return out + "expected " + one_of(accepted);
}

std::string unknown_variant(std::string_view name,
                            std::initializer_list<std::string_view> accepted) {
  return unknown_variant(name, std::span<const std::string_view>(accepted.begin(), accepted.size()));
}

std::string duplicate_field(std::string_view key) {
  return "duplicate field `" + std::string(key) + "`";
}

std::string missing_field(std::string_view key) {
  return "missing field `" + std::string(key) + "`";
}

expected<bool, Error> read_bool(const Value& v) {
  // Only Kind::boolean passes; a number 0 or 1 or a string "true" gives the invalid-type error.
  if (!v.is_boolean()) return unexpected(invalid_type(v, wanted_boolean));
  return v.boolean;
}

expected<double, Error> read_f64(const Value& v) {
  if (!v.is_number()) return unexpected(invalid_type(v, wanted_f64));
  // Integral values are returned through their double, so 2^53 + 1 comes back as 2^53.
  return v.number;
}

expected<std::string, Error> read_string(const Value& v) {
  if (!v.is_string()) return unexpected(invalid_type(v, wanted_string));
  return v.string;
}

expected<std::optional<bool>, Error> read_optional_bool(const Value& v) {
  // Null means absent. For any other value the error of the plain reader is passed on unchanged.
  if (v.is_null()) return std::optional<bool>{};
  auto r = read_bool(v);
  if (!r) return unexpected(std::move(r).error());
  return std::optional<bool>(*r);
}

expected<std::optional<double>, Error> read_optional_f64(const Value& v) {
  if (v.is_null()) return std::optional<double>{};
  auto r = read_f64(v);
  if (!r) return unexpected(std::move(r).error());
  return std::optional<double>(*r);
}

expected<std::optional<std::string>, Error> read_optional_string(const Value& v) {
  if (v.is_null()) return std::optional<std::string>{};
  auto r = read_string(v);
  if (!r) return unexpected(std::move(r).error());
  return std::optional<std::string>(std::move(*r));
}

expected<std::uint8_t, Error> read_u8(const Value& v) {
  // A floating number is refused as a wrong type even when it is integral: 3.0 gives "invalid
  // type: floating point `3.0`, expected u8".
  if (!v.is_number() || v.number_type == NumberType::floating)
    return unexpected(invalid_type(v, wanted_u8));
  // NumberType::integer is only ever set for negative numbers, so -1 gives "invalid value: integer
  // `-1`, expected u8", and so does 256. The number 200 reaches the cast and returns 200.
  if (v.number_type == NumberType::integer || v.unsigned_integer > 255)
    return unexpected(invalid_value(v, wanted_u8));
  return static_cast<std::uint8_t>(v.unsigned_integer);
}

expected<std::vector<std::string>, Error> read_string_list(const Value& v) {
  if (!v.is_array()) return unexpected(invalid_type(v, wanted_sequence));
  std::vector<std::string> out;
  out.reserve(v.array.size());
  // The first element that is not a string ends reading with that element's own type error; the
  // message does not say which index failed.
  for (const auto& item : v.array) {
    auto s = read_string(item);
    if (!s) return unexpected(std::move(s).error());
    out.push_back(std::move(*s));
  }
  return out;
}

}  // namespace kabuk::json
