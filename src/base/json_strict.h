// Strict JSON for files whose every byte matters: a key given twice in any
// object is refused and named, and only white space may follow the value.
//
//   auto value = TRY(base::parse_json_strict(text));          // "duplicate field `version`"
//   const auto& object = TRY(base::json_object(value));
//   std::string version = TRY(base::json_string_field(object, "version"));  // "missing field `version`"
//
// The parser builds the value from nlohmann's SAX events, so a repeated key is
// seen before a DOM could keep only one of its values. Messages follow one
// shape: "duplicate field `{}`", "missing field `{}`", "field `{}` is not a
// string", and nlohmann's own text (without its exception prefix) for syntax.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.h"

namespace base {

Result<nlohmann::json> parse_json_strict(std::string_view text);

// The value itself when it is an object, else "expected a JSON object".
Result<std::reference_wrapper<const nlohmann::json>> json_object(const nlohmann::json& value);

// Members of an object that must be there.
Result<std::reference_wrapper<const nlohmann::json>> json_field(const nlohmann::json& object,
                                                                std::string_view key);
Result<std::string> json_string_field(const nlohmann::json& object, std::string_view key);

}  // namespace base
