// PLACEHOLDER until the record layer lands: the declarations other modules use.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "app/result.h"

namespace lk::json {

// "integer `5`", "floating point `22.0`", "string \"x\"", "null", "boolean `true`",
// "sequence", "map".
std::string describe(const nlohmann::json& value);

// Argument variant: reads an already parsed value.
template <class T>
Result<T> from_value(const nlohmann::json& value);

}  // namespace lk::json
