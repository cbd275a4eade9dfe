/*
 * Builds an Error from errno and renders it as text: the cause is the message, or strerror with
 * the code, and to_string puts the contexts before it, outermost first.
 */
#include "base/error.h"

#include <cerrno>
#include <cstring>

namespace base {

Error Error::last_os() { return Error::os(errno); }

std::unexpected<Error> fail_errno() { return std::unexpected(Error::last_os()); }

std::string Error::cause() const {
    // An Error with neither a message nor a code gives an empty cause.
    if (!message.empty() || os_code == 0) return message;
    return std::string(std::strerror(os_code)) + " (os error " + std::to_string(os_code) + ")";
}

std::string Error::to_string() const {
    std::string out;
    for (auto it = contexts.rbegin(); it != contexts.rend(); ++it) {
        out += *it;
        out += ": ";
    }
    return out + cause();
}

std::string Error::outermost() const { return contexts.empty() ? cause() : contexts.back(); }

}  // namespace base
