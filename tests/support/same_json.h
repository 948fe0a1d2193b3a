// Two nlohmann::json values are the same when they are node for node equal and of the
// same kind: an unsigned 1, a signed 1 and a double 1.0 differ here, and doubles are
// compared bit for bit.
#pragma once

#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

namespace kabuk::testing {

inline bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
  using nlohmann::json;
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case json::value_t::null:
      return true;
    case json::value_t::boolean:
      return a.get<bool>() == b.get<bool>();
    case json::value_t::number_integer:
      return a.get<json::number_integer_t>() == b.get<json::number_integer_t>();
    case json::value_t::number_unsigned:
      return a.get<json::number_unsigned_t>() == b.get<json::number_unsigned_t>();
    case json::value_t::number_float: {
      double x = a.get<double>(), y = b.get<double>();
      return std::memcmp(&x, &y, sizeof x) == 0;
    }
    case json::value_t::string:
      return a.get_ref<const std::string&>() == b.get_ref<const std::string&>();
    case json::value_t::array:
    case json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto x = a.begin(), y = b.begin(); x != a.end(); ++x, ++y) {
        if (a.is_object() && x.key() != y.key()) return false;
        if (!same_json(*x, *y)) return false;
      }
      return true;
    }
    default:
      return false;
  }
}

}  // namespace kabuk::testing
