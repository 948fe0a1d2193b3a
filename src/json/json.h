// A JSON document that keeps every object member in its order, duplicates included, and
// the field-reader helpers the configuration readers build on.
//
// nlohmann::json merges duplicate keys while parsing; readers that must refuse a field
// given twice need the document as written, so `parse` builds a `Value` through the SAX
// interface instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/expected.h"

namespace kabuk::json {

enum class Kind { null, boolean, number, string, array, object };

// How a number was written: integral numbers keep their exact value next to the double.
enum class NumberType { floating, integer, unsigned_integer };

struct Value;
using Array = std::vector<Value>;
using Member = std::pair<std::string, Value>;
using Object = std::vector<Member>;  // in document order, duplicates kept

struct Value {
  Kind kind = Kind::null;
  bool boolean = false;
  double number = 0.0;  // every number, as a 64-bit float
  NumberType number_type = NumberType::floating;
  std::int64_t integer = 0;            // when number_type == integer (negative numbers)
  std::uint64_t unsigned_integer = 0;  // when number_type == unsigned_integer
  std::string string;
  Array array;
  Object object;

  static Value null_value() { return Value{}; }
  static Value from_bool(bool b);
  static Value from_double(double d);
  static Value from_int(std::int64_t i);     // negative values stay signed
  static Value from_uint(std::uint64_t u);
  static Value from_string(std::string s);
  static Value from_array(Array a);
  static Value from_object(Object o);

  bool is_null() const { return kind == Kind::null; }
  bool is_boolean() const { return kind == Kind::boolean; }
  bool is_number() const { return kind == Kind::number; }
  bool is_string() const { return kind == Kind::string; }
  bool is_array() const { return kind == Kind::array; }
  bool is_object() const { return kind == Kind::object; }

  // The first member with this key, or null.
  const Value* find(std::string_view key) const;

  bool operator==(const Value&) const = default;
};

// Deeper documents are refused, so that nothing that walks a Value recursively
// (conversion, comparison, destruction) can run out of stack.
inline constexpr std::size_t default_max_depth = 512;

// Parses one JSON text (RFC 8259; surrounding whitespace allowed, nothing else after the
// value). The error is the parser's message, e.g. "parse error at line 1, column 5:
// syntax error while parsing value - invalid literal; last read: 'tru,'", or
// "recursion limit exceeded at line 1, column 513".
expected<Value, std::string> parse(std::string_view text,
                                   std::size_t max_depth = default_max_depth);

// To nlohmann::json. Objects of nlohmann::json hold each key once: of duplicate members
// the last one wins.
nlohmann::json to_nlohmann(const Value& value);
// From nlohmann::json; its objects come out in its own (key) order. Fails only on a
// value nested deeper than `max_depth`.
expected<Value, std::string> from_nlohmann(const nlohmann::json& value,
                                           std::size_t max_depth = default_max_depth);

// Compact text of the value, members in their order (duplicates kept).
std::string dump(const Value& value);

// ---- Error texts of the field readers --------------------------------------------------

inline constexpr std::string_view recursion_limit_exceeded = "recursion limit exceeded";

// What the value readers want, as their invalid-type errors name it.
inline constexpr std::string_view wanted_boolean = "a boolean";
inline constexpr std::string_view wanted_f64 = "f64";
inline constexpr std::string_view wanted_string = "a string";
inline constexpr std::string_view wanted_sequence = "a sequence";
inline constexpr std::string_view wanted_u8 = "u8";

// "null", "boolean `true`", "integer `5`", "floating point `1.5`", "string \"x\"",
// "sequence", "map".
std::string describe(const Value& found);
// "invalid type: <describe(found)>, expected <wanted>"
std::string invalid_type(const Value& found, std::string_view wanted);
// "invalid value: <describe(found)>, expected <wanted>"
std::string invalid_value(const Value& found, std::string_view wanted);
// "invalid length <n>, expected <wanted>"
std::string invalid_length(std::size_t n, std::string_view wanted);
// "unknown field `K`, expected one of `A`, `B`" / "..., expected `A`" /
// "..., there are no fields"
std::string unknown_field(std::string_view key, std::span<const std::string_view> accepted);
// "unknown variant `V`, expected one of `a`, `b`, `c`" / "..., expected `a` or `b`" /
// "..., expected `a`" / "..., there are no variants"
std::string unknown_variant(std::string_view name, std::span<const std::string_view> accepted);
std::string unknown_variant(std::string_view name, std::initializer_list<std::string_view> accepted);
// "duplicate field `K`"
std::string duplicate_field(std::string_view key);
// "missing field `K`"
std::string missing_field(std::string_view key);

// ---- Value readers ----------------------------------------------------------------------

using Error = std::string;

expected<bool, Error> read_bool(const Value& v);           // true/false only
expected<double, Error> read_f64(const Value& v);          // any number
expected<std::string, Error> read_string(const Value& v);  // a string
expected<std::optional<bool>, Error> read_optional_bool(const Value& v);  // null: absent
expected<std::optional<double>, Error> read_optional_f64(const Value& v);
expected<std::optional<std::string>, Error> read_optional_string(const Value& v);
// An unsigned 8-bit integer: an integral number from 0 to 255.
expected<std::uint8_t, Error> read_u8(const Value& v);
expected<std::vector<std::string>, Error> read_string_list(const Value& v);

// One name of a unit variant and the value it stands for.
template <typename E>
struct VariantName {
  std::string_view name;
  E value;
};

// A string naming one of `names` exactly; else "unknown variant `V`, expected ..." with
// the names in table order.
template <typename E>
expected<E, Error> read_variant(const Value& v, std::span<const VariantName<E>> names);

// ---- Reading a struct from an object ----------------------------------------------------

// One field of a struct: its key, its other accepted keys, and how its value is read into
// the struct. Readers of a struct keep one table of these.
template <typename T>
struct Field {
  std::string_view key;
  std::vector<std::string_view> aliases;
  expected<void, Error> (*read)(const Value& value, T& out);
  bool required = false;  // absent: "missing field `key`"
};

enum class UnknownFields { refuse, ignore };

// Every accepted key of the table: fields in order, within a field its key and aliases in
// byte order. This is the list of the unknown-field error.
template <typename T>
std::vector<std::string_view> accepted_keys(std::span<const Field<T>> fields);

// The index of the field that `key` names (key or alias, exact and case-sensitive).
template <typename T>
std::optional<std::size_t> field_index(std::span<const Field<T>> fields, std::string_view key);

// Reads `object`'s members in order into `out`: an unknown key is refused or ignored, a
// field given twice (under any of its keys) is refused naming the field's key, and the
// first error ends reading. Fields not given keep the value `out` has (its default).
// `wanted` names the struct in the invalid-type error when `value` is not an object
// (e.g. "struct WindowSpec").
template <typename T>
expected<void, Error> read_object(const Value& value, std::span<const Field<T>> fields,
                                  UnknownFields unknown, std::string_view wanted, T& out);

// Reads an array by position: element i is field i. Missing trailing elements keep
// their defaults unless the field is required; more elements than fields are refused.
template <typename T>
expected<void, Error> read_array(const Value& value, std::span<const Field<T>> fields,
                                 std::string_view wanted, T& out);

// read_object for an object, read_array for an array, else the invalid-type error.
template <typename T>
expected<void, Error> read_struct(const Value& value, std::span<const Field<T>> fields,
                                  UnknownFields unknown, std::string_view wanted, T& out);

}  // namespace kabuk::json

#include "json/field_reader_impl.h"
