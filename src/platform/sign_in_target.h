// What the sign-in entry starts, as read from the desktop's autostart entry
// (app/sign_in.h reads and writes it). Kept down here so the pages that show
// it need nothing of the application core.
#pragma once

#include <string>

namespace platform {

struct SignInTarget {
    enum class Kind { Absent, ThisProgram, OtherProgram };
    Kind kind = Kind::Absent;
    std::string path;  // the other program's path, for OtherProgram

    bool operator==(const SignInTarget&) const = default;
};

}  // namespace platform
