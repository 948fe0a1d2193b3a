// A small expected<T, E>: a value or an error, the failure-as-value type of the whole
// project. The standard one needs a newer compiler than the fuzzing toolchain has, so we
// keep our own with the same spelling for the parts we use.
#pragma once

#include <cassert>
#include <type_traits>
#include <utility>
#include <variant>

namespace kabuk {

// Carries an error into a failed expected. The deduction guide below lets a function write `return
// unexpected(msg);` and have the result convert to whatever expected it returns.
template <typename E>
class unexpected {
 public:
  explicit unexpected(E e) : error_(std::move(e)) {}
  const E& error() const& { return error_; }
  E& error() & { return error_; }
  E&& error() && { return std::move(error_); }

 private:
  E error_;
};

template <typename E>
unexpected(E) -> unexpected<E>;

template <typename T, typename E>
class [[nodiscard]] expected {
 public:
  using value_type = T;
  using error_type = E;

  // Default construction holds a value-initialized T and exists only when T is
  // default-constructible.
  expected() requires std::is_default_constructible_v<T> : v_(std::in_place_index<0>) {}
  // The constraints keep an expected or unexpected argument out of this converting constructor, so
  // those reach the copy or move constructors or the error constructors instead. It is implicit,
  // so a function can end with `return patterns;`.
  template <typename U = T>
    requires(std::is_constructible_v<T, U&&> &&
             !std::is_same_v<std::remove_cvref_t<U>, expected> &&
             !std::is_same_v<std::remove_cvref_t<U>, unexpected<E>>)
  expected(U&& v) : v_(std::in_place_index<0>, std::forward<U>(v)) {}
  // G only needs to convert to E, so one unexpected can fill expecteds whose error types differ
  // but are compatible.
  template <typename G>
  expected(const unexpected<G>& u) : v_(std::in_place_index<1>, u.error()) {}
  template <typename G>
  expected(unexpected<G>&& u) : v_(std::in_place_index<1>, std::move(u).error()) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }

  // Each accessor asserts the state. Without asserts, std::get throws std::bad_variant_access on
  // the wrong alternative.
  T& value() & { assert(has_value()); return std::get<0>(v_); }
  const T& value() const& { assert(has_value()); return std::get<0>(v_); }
  // The rvalue overloads let `std::move(r).value()` and `std::move(r).error()` move the payload
  // out, as the callers in this project do.
  T&& value() && { assert(has_value()); return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { assert(!has_value()); return std::get<1>(v_); }
  const E& error() const& { assert(!has_value()); return std::get<1>(v_); }
  E&& error() && { assert(!has_value()); return std::get<1>(std::move(v_)); }

  template <typename U>
  T value_or(U&& fallback) const& {
    return has_value() ? value() : static_cast<T>(std::forward<U>(fallback));
  }

 private:
  // Index 0 is the value and index 1 the error. The in_place_index constructors keep the two apart
  // even when T and E are the same type.
  std::variant<T, E> v_;
};

// The void form keeps a flag beside an E that always exists, so E must be default-constructible
// even on success.
template <typename E>
class [[nodiscard]] expected<void, E> {
 public:
  using value_type = void;
  using error_type = E;

  // A default-constructed result means success, which is why `return {};` reports success.
  expected() = default;
  template <typename G>
  expected(const unexpected<G>& u) : error_(u.error()), ok_(false) {}
  template <typename G>
  expected(unexpected<G>&& u) : error_(std::move(u).error()), ok_(false) {}

  bool has_value() const { return ok_; }
  explicit operator bool() const { return ok_; }
  void value() const { assert(ok_); }
  const E& error() const& { assert(!ok_); return error_; }
  E&& error() && { assert(!ok_); return std::move(error_); }

 private:
  E error_{};
  bool ok_ = true;
};

}  // namespace kabuk
