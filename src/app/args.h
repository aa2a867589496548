// Typed readers of a command's arguments. Every failure is already the
// command's answer: "invalid args `{key}` for command `{command}`: {reason}".
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

#include "app/result.h"
#include "json/record.h"

namespace lk {

class Args {
 public:
  // `object` is the call's argument object; null when the call carried a raw
  // bytes payload instead of JSON.
  Args(std::string_view command, const nlohmann::json* object)
      : command_(command), object_(object) {}

  std::string_view command() const { return command_; }

  Result<std::string> string(std::string_view key) const;
  Result<std::optional<std::string>> optional_string(std::string_view key) const;
  Result<std::uint32_t> u32(std::string_view key) const;
  Result<bool> boolean(std::string_view key) const;

  // A record or a list of records, read by the record layer's reader.
  template <class T>
  Result<T> record(std::string_view key) const {
    auto value = lookup(key);
    if (!value) return std::move(value).take_error();
    auto read = json::from_value<T>(**value);
    if (!read) return wrap(key, std::move(read).error());
    return std::move(read).value();
  }

  // The raw value under `key`, or null when absent (for tests and for the
  // few commands that look at an argument before their task starts).
  const nlohmann::json* find(std::string_view key) const;

 private:
  // The value under a required key, or the wrapped failure.
  Result<const nlohmann::json*> lookup(std::string_view key) const;
  // The value under an optional key; null for absent or JSON null.
  Result<const nlohmann::json*> lookup_optional(std::string_view key) const;
  Error wrap(std::string_view key, std::string_view reason) const;

  std::string_view command_;
  const nlohmann::json* object_;
};

}  // namespace lk
