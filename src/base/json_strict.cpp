/*
 * Parses JSON through a SAX handler that builds the value itself, so it can reject an object that
 * names a key twice, and turns failures into Error messages. StrictBuilder keeps a stack of
 * pointers to the open containers, plus a pointer to the slot the last key created. Each scalar or
 * new container is placed in that slot, at the end of the parent array, or as the root. The field
 * helpers read a parsed object and fail with a message that names the missing or mistyped field.
 */
#include "base/json_strict.h"

#include <fmt/format.h>

#include <vector>

namespace base {

namespace {

using json = nlohmann::json;

// Builds the value like nlohmann's own DOM parser, and stops at the first key
// an object already holds.
class StrictBuilder final : public nlohmann::json_sax<json> {
public:
    json root;
    std::string error;

    bool null() override { return put(nullptr); }
    bool boolean(bool value) override { return put(value); }
    bool number_integer(number_integer_t value) override { return put(value); }
    bool number_unsigned(number_unsigned_t value) override { return put(value); }
    bool number_float(number_float_t value, const string_t&) override { return put(value); }
    bool string(string_t& value) override { return put(std::move(value)); }
    bool binary(binary_t& value) override { return put(std::move(value)); }

    bool start_object(std::size_t) override {
        stack_.push_back(place(json::object()));
        return true;
    }
    bool key(string_t& name) override {
        json& object = *stack_.back();
        // Example: in {"a":1,"a":2} the second "a" stops the parse, and sax_parse returns false
        // with this message.
        if (object.contains(name)) {
            error = fmt::format("duplicate field `{}`", name);
            return false;
        }
        // operator[] inserts a null slot now, and the value that follows fills it through key_.
        key_ = &object[name];
        return true;
    }
    bool end_object() override {
        stack_.pop_back();
        return true;
    }
    bool start_array(std::size_t) override {
        stack_.push_back(place(json::array()));
        return true;
    }
    bool end_array() override {
        stack_.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
        std::string_view what = e.what();
        // "[json.exception.parse_error.101] parse error at ..." -> "parse error at ..."
        if (auto end = what.find("] "); what.starts_with('[') && end != std::string_view::npos)
            what.remove_prefix(end + 2);
        // The text kept is nlohmann's message without its bracketed exception tag.
        error = std::string(what);
        return false;
    }

private:
    template <typename V>
    bool put(V&& value) {
        place(json(std::forward<V>(value)));
        return true;
    }

    // Puts a value where the parser is (the root, after a key, or at the end
    // of an array) and returns where it landed.
    json* place(json value) {
        if (stack_.empty()) {
            root = std::move(value);
            return &root;
        }
        json& parent = *stack_.back();
        if (parent.is_array()) {
            parent.push_back(std::move(value));
            // The parent array gains no further element until this container is closed and popped,
            // so the returned pointer stays usable while it is on the stack.
            return &parent.back();
        }
        *key_ = std::move(value);
        return key_;
    }

    std::vector<json*> stack_;
    json* key_ = nullptr;
};

}  // namespace

Result<nlohmann::json> parse_json_strict(std::string_view text) {
    StrictBuilder builder;
    // The last argument, true, makes the parse strict, so text left after the first value is an
    // error.
    bool parsed = json::sax_parse(text.begin(), text.end(), &builder, json::input_format_t::json, true);
    // When the parse stops without a handler message, the failure is reported as "not JSON".
    if (!parsed) return fail(builder.error.empty() ? std::string("not JSON") : builder.error);
    return std::move(builder.root);
}

Result<std::reference_wrapper<const nlohmann::json>> json_object(const nlohmann::json& value) {
    if (!value.is_object()) return fail("expected a JSON object");
    return std::cref(value);
}

Result<std::reference_wrapper<const nlohmann::json>> json_field(const nlohmann::json& object,
                                                                std::string_view key) {
    auto it = object.find(key);
    if (it == object.end()) return fail(fmt::format("missing field `{}`", key));
    return std::cref(*it);
}

Result<std::string> json_string_field(const nlohmann::json& object, std::string_view key) {
    const nlohmann::json& value = TRY(json_field(object, key));
    // A field that is present but holds a number, null or object fails here, not in get.
    if (!value.is_string()) return fail(fmt::format("field `{}` is not a string", key));
    return value.get<std::string>();
}

}  // namespace base
