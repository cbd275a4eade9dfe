/*
 * Checks parse_json_strict, which must give the same value as nlohmann::json. It must fail on a
 * key repeated inside one object, on text after the first value, and on cut-off or empty input.
 * The field helpers' error texts name the field concerned.
 */
#include "base/json_strict.h"

#include <gtest/gtest.h>

TEST(StrictJson, ReadsWhatNlohmannReads) {
    const std::string text = R"( {"a":[1,-2,3.5,{"b":null,"c":[true,false]}],"d":{"e":"f","g":{}},"h":[]} )";
    auto value = base::parse_json_strict(text);
    ASSERT_TRUE(value) << value.error().to_string();
    EXPECT_EQ(*value, nlohmann::json::parse(text));
    EXPECT_EQ(*base::parse_json_strict("\"just a string\""), "just a string");
}

TEST(StrictJson, RefusesAKeyGivenTwiceAtAnyDepthByName) {
    struct Case {
        std::string_view text, want;
    };
    // A repeat is caught at any depth, inside arrays too, and the error names the key. A second
    // top-level value is a parse error, not ignored.
    for (const Case& c : std::initializer_list<Case>{
             {R"({"version":"1","version":"2"})", "duplicate field `version`"},
             {R"({"a":{"x":1,"y":2,"x":3}})", "duplicate field `x`"},
             {R"([{"k":1},{"k":1,"k":2}])", "duplicate field `k`"},
             {R"({"a":1} {"b":2})", "parse error"},
             {R"({"a":1)", "parse error"},
             {"", "parse error"},
         }) {
        auto value = base::parse_json_strict(c.text);
        ASSERT_FALSE(value) << c.text;
        EXPECT_TRUE(value.error().to_string().starts_with(c.want)) << value.error().to_string();
    }
    // The same key in two objects is no repeat.
    EXPECT_TRUE(base::parse_json_strict(R"([{"k":1},{"k":2}])"));
}

TEST(StrictJson, NamesAMissingOrMistypedField) {
    auto value = *base::parse_json_strict(R"({"exe":5})");
    EXPECT_EQ(base::json_string_field(value, "version").error().to_string(), "missing field `version`");
    EXPECT_EQ(base::json_string_field(value, "exe").error().to_string(), "field `exe` is not a string");
    // json_object refuses any value that is not an object, here an array.
    EXPECT_EQ(base::json_object(nlohmann::json::array()).error().to_string(), "expected a JSON object");
}
