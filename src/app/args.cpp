/*
 * Reads typed values out of a command's JSON argument object, and wrap turns each failure into the
 * command's answer text. lookup_optional and lookup underlie every reader. The optional one treats
 * absent and null alike, while the required one lets a present null go on to the type check. A
 * call carrying a bytes payload fails every lookup.
 */
#include "app/args.h"

#include <limits>

namespace lk {

const nlohmann::json* Args::find(std::string_view key) const {
  // An argument value that is not an object reads as though every key were absent.
  if (object_ == nullptr || !object_->is_object()) return nullptr;
  auto it = object_->find(key);
  return it == object_->end() ? nullptr : &*it;
}

Error Args::wrap(std::string_view key, std::string_view reason) const {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command_).append("`: ").append(reason);
  return Error{std::move(text)};
}

Result<const nlohmann::json*> Args::lookup_optional(std::string_view key) const {
  if (object_ == nullptr) {
    std::string reason = "command ";
    reason.append(command_)
        .append(" expected a value for key ")
        .append(key)
        .append(" but the IPC call used a bytes payload");
    return wrap(key, reason);
  }
  const nlohmann::json* value = find(key);
  // For optional keys, JSON null counts the same as absent.
  if (value != nullptr && value->is_null()) return nullptr;
  return value;
}

Result<const nlohmann::json*> Args::lookup(std::string_view key) const {
  const nlohmann::json* value = LK_TRY(lookup_optional(key));
  // find is asked again because lookup_optional returns null both for an absent key and for JSON
  // null.
  if (value == nullptr) {
    // Present but null reaches the type check below, like any other value.
    value = find(key);
    if (value == nullptr) {
      std::string reason = "command ";
      reason.append(command_).append(" missing required key ").append(key);
      return wrap(key, reason);
    }
  }
  return value;
}

Result<std::string> Args::string(std::string_view key) const {
  const nlohmann::json* value = LK_TRY(lookup(key));
  if (!value->is_string()) {
    return wrap(key, "invalid type: " + json::describe(*value) + ", expected a string");
  }
  return value->get<std::string>();
}

Result<std::optional<std::string>> Args::optional_string(std::string_view key) const {
  const nlohmann::json* value = LK_TRY(lookup_optional(key));
  if (value == nullptr) return std::optional<std::string>{};
  if (!value->is_string()) {
    return wrap(key, "invalid type: " + json::describe(*value) + ", expected a string");
  }
  return std::optional<std::string>{value->get<std::string>()};
}

Result<std::uint32_t> Args::u32(std::string_view key) const {
  const nlohmann::json* value = LK_TRY(lookup(key));
  constexpr auto kMax = std::numeric_limits<std::uint32_t>::max();
  if (value->is_number_unsigned()) {
    // Unsigned values above 4294967295, such as 4294967296, are out of range. Floating values such
    // as 1.0 reach neither integer branch and fail as a wrong type.
    if (value->get<std::uint64_t>() > kMax) {
      return wrap(key, "invalid value: " + json::describe(*value) + ", expected u32");
    }
    return static_cast<std::uint32_t>(value->get<std::uint64_t>());
  }
  if (value->is_number_integer()) {  // signed, so negative here
    if (value->get<std::int64_t>() < 0) {
      return wrap(key, "invalid value: " + json::describe(*value) + ", expected u32");
    }
    return static_cast<std::uint32_t>(value->get<std::int64_t>());
  }
  return wrap(key, "invalid type: " + json::describe(*value) + ", expected u32");
}

Result<bool> Args::boolean(std::string_view key) const {
  const nlohmann::json* value = LK_TRY(lookup(key));
  if (!value->is_boolean()) {
    return wrap(key, "invalid type: " + json::describe(*value) + ", expected a boolean");
  }
  return value->get<bool>();
}

}  // namespace lk
