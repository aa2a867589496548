// Errors as values: every fallible operation answers a Result, which holds
// either its value or one human-readable error text. The dispatcher is the one
// place a Result becomes the answer the front end shows.
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace lk {

// One error text, shown to the user unchanged.
struct Error {
  std::string text;
};

inline Error fail(std::string text) { return Error{std::move(text)}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value)
      : state_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const std::string& error() const& { return std::get<1>(state_).text; }
  std::string&& error() && { return std::move(std::get<1>(state_).text); }
  Error take_error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error.text)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const& { return error_; }
  std::string&& error() && { return std::move(error_); }
  Error take_error() && { return Error{std::move(error_)}; }

 private:
  std::string error_;
  bool failed_ = false;
};

using Status = Result<void>;

}  // namespace lk

// Propagates a failure to the caller, else yields the value:
//   auto session = LK_TRY(connect(params));
// (A GNU statement expression; both GCC and Clang accept it.)
#define LK_TRY(expr)                                                         \
  ({                                                                         \
    auto lk_try_result_ = (expr);                                            \
    if (!lk_try_result_.ok()) return std::move(lk_try_result_).take_error(); \
    std::move(lk_try_result_).value();                                       \
  })

// For Result<void>: propagates a failure, yields nothing.
#define LK_CHECK(expr)                                                           \
  do {                                                                           \
    auto lk_check_result_ = (expr);                                              \
    if (!lk_check_result_.ok()) return std::move(lk_check_result_).take_error(); \
  } while (0)
