// Template bodies of the struct readers declared in json.h; include json.h, not this.
#pragma once

#include <algorithm>
#include <string>

namespace kabuk::json {

// Reads JSON values into C++ structs from tables of Field and VariantName entries. read_struct
// sends an array to read_array, which matches items to fields by position, and anything else to
// read_object, which matches members by key or alias; each matched field's read fills out, and the
// first error stops the whole read.
template <typename E>
expected<E, Error> read_variant(const Value& v, std::span<const VariantName<E>> names) {
  if (!v.is_string()) return unexpected(invalid_type(v, wanted_string));
  // Names are compared in table order and the first equal one wins.
  for (const auto& n : names)
    if (n.name == v.string) return n.value;
  // The error lists every accepted name, in table order.
  std::vector<std::string_view> accepted;
  for (const auto& n : names) accepted.push_back(n.name);
  return unexpected(unknown_variant(v.string, accepted));
}

template <typename T>
std::vector<std::string_view> accepted_keys(std::span<const Field<T>> fields) {
  std::vector<std::string_view> keys;
  for (const auto& f : fields) {
    // Each field's key and aliases are sorted among themselves while fields keep table order: b
    // (alias a) then c gives a, b, c, yet c then b (alias a) gives c, a, b.
    std::vector<std::string_view> own{f.key};
    own.insert(own.end(), f.aliases.begin(), f.aliases.end());
    std::sort(own.begin(), own.end());
    keys.insert(keys.end(), own.begin(), own.end());
  }
  return keys;
}

template <typename T>
std::optional<std::size_t> field_index(std::span<const Field<T>> fields, std::string_view key) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].key == key) return i;
    for (auto alias : fields[i].aliases)
      if (alias == key) return i;
  }
  return std::nullopt;
}

template <typename T>
expected<void, Error> read_object(const Value& value, std::span<const Field<T>> fields,
                                  UnknownFields unknown, std::string_view wanted, T& out) {
  if (!value.is_object()) return unexpected(invalid_type(value, wanted));
  std::vector<bool> seen(fields.size(), false);
  for (const auto& [key, member] : value.object) {
    auto index = field_index(fields, key);
    if (!index) {
      if (unknown == UnknownFields::ignore) continue;
      return unexpected(unknown_field(key, accepted_keys(fields)));
    }
    const Field<T>& field = fields[*index];
    // A key and an alias of the same field count as a repeat, so giving both fails.
    if (seen[*index]) return unexpected(duplicate_field(field.key));
    seen[*index] = true;
    // On an error, out keeps the values of the fields already read.
    if (auto r = field.read(member, out); !r) return unexpected(std::move(r).error());
  }
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fields[i].required && !seen[i]) return unexpected(missing_field(fields[i].key));
  return {};
}

template <typename T>
expected<void, Error> read_array(const Value& value, std::span<const Field<T>> fields,
                                 std::string_view wanted, T& out) {
  if (!value.is_array()) return unexpected(invalid_type(value, wanted));
  const auto& items = value.array;
  // For example wanted "a pair" with two fields gives "a pair with 2 elements".
  std::string with_count = std::string(wanted) + " with " + std::to_string(fields.size()) +
                           (fields.size() == 1 ? " element" : " elements");
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i >= items.size()) {
      // A short array is accepted only when every field from the first missing item on is
      // optional.
      for (std::size_t j = i; j < fields.size(); ++j)
        if (fields[j].required) return unexpected(invalid_length(items.size(), with_count));
      break;
    }
    if (auto r = fields[i].read(items[i], out); !r) return unexpected(std::move(r).error());
  }
  if (items.size() > fields.size()) return unexpected(invalid_length(items.size(), with_count));
  return {};
}

template <typename T>
expected<void, Error> read_struct(const Value& value, std::span<const Field<T>> fields,
                                  UnknownFields unknown, std::string_view wanted, T& out) {
  if (value.is_array()) return read_array(value, fields, wanted, out);
  return read_object(value, fields, unknown, wanted, out);
}

}  // namespace kabuk::json
