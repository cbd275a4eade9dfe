// Error values and Result<T>.
//
//   Result<Picture> load(const path& p) {
//       auto bytes = TRY(read_file(p).context("reading the screenshot"));
//       return decode(bytes);
//   }
//
// An Error is a message or an OS error code, wrapped by the context texts of
// the steps it passed through; `to_string()` joins the whole chain with ": "
// (outermost first), `outermost()` gives the last context added.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace base {

struct Error {
    std::string message;                // empty when the error is an OS code
    int os_code = 0;                    // errno value, 0 when the error is a message
    std::vector<std::string> contexts;  // innermost first

    static Error msg(std::string text) { return Error{std::move(text), 0, {}}; }
    static Error os(int code) { return Error{{}, code, {}}; }
    static Error last_os();  // from errno

    // The innermost description: the message, or strerror of the code.
    std::string cause() const;
    // The whole chain joined by ": ", outermost context first.
    std::string to_string() const;
    // The outermost context, or the cause when there is none.
    std::string outermost() const;

    Error context(std::string text) && {
        contexts.push_back(std::move(text));
        return std::move(*this);
    }
};

template <typename T>
class Result : public std::expected<T, Error> {
public:
    using std::expected<T, Error>::expected;
    Result(std::expected<T, Error>&& e) : std::expected<T, Error>(std::move(e)) {}
    Result(Error e) : std::expected<T, Error>(std::unexpect, std::move(e)) {}

    // By value: a reference would dangle when the Result is a temporary.
    Result context(std::string text) && {
        if (!this->has_value()) this->error().contexts.push_back(std::move(text));
        return std::move(*this);
    }
};

inline std::unexpected<Error> fail(std::string message) {
    return std::unexpected(Error::msg(std::move(message)));
}
inline std::unexpected<Error> fail_os(int code) { return std::unexpected(Error::os(code)); }
std::unexpected<Error> fail_errno();

}  // namespace base

using base::Error;
using base::Result;

// Unwraps a Result or returns its error from the enclosing function.
#define TRY(expr)                                                                             \
    ({                                                                                        \
        auto&& try_result_ = (expr);                                                          \
        if (!try_result_.has_value()) return std::unexpected(std::move(try_result_).error()); \
        std::move(try_result_).value();                                                       \
    })
