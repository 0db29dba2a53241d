// A value or an error, the way every operation of the host reports its outcome.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace tevra {

template <class E>
struct Err {
  E error;
};

// Lets `Err{x}` deduce its type by value, so TEVRA_TRY can return an error without naming E.
template <class E>
Err(E) -> Err<E>;

inline Err<std::string> err(std::string message) {
  return Err<std::string>{std::move(message)};
}

struct Unit {
  friend bool operator==(Unit, Unit) = default;
};

// The variant's index, not its type, tells success from failure, so T and E may be the same type,
// as in Result<std::string>.
template <class T, class E = std::string>
class Result {
 public:
  using value_type = T;
  using error_type = E;

  Result() requires std::is_default_constructible_v<T> : data_(std::in_place_index<0>) {}
  Result(T value)
      : data_(std::in_place_index<0>, std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // Accepts an error of another type when E can be built from it; the Err wrapper keeps this apart
  // from the value constructor.
  template <class F>
  Result(Err<F> e) : data_(std::in_place_index<1>, E(std::move(e.error))) {}  // NOLINT

  bool ok() const { return data_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // Check ok() first: std::get throws std::bad_variant_access when the other alternative is held.
  T& value() & { return std::get<0>(data_); }
  const T& value() const& { return std::get<0>(data_); }
  // On an rvalue the value can be moved out, but the index stays, so ok() still answers true
  // afterwards.
  T&& value() && { return std::get<0>(std::move(data_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  E& error() & { return std::get<1>(data_); }
  const E& error() const& { return std::get<1>(data_); }
  E&& error() && { return std::get<1>(std::move(data_)); }

 private:
  std::variant<T, E> data_;
};

template <class E = std::string>
using Status = Result<Unit, E>;

inline Status<> ok_status() {
  return Unit{};
}

}  // namespace tevra

// Reads a value or returns its error from the enclosing function.
#define TEVRA_TRY(name, expression)                                          \
  auto name##_result = (expression);                                         \
  if (!name##_result) return ::tevra::Err{std::move(name##_result).error()}; \
  auto name = std::move(*name##_result)
