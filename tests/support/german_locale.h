// A German locale for one category while the value lives: the installed one
// when scripts/setup generated it, else one built with localedef in a
// temporary folder. `active` is false only when neither works, and the tests
// then fail rather than pass in the C locale.
#pragma once

#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <filesystem>
#include <string>

namespace test_support {

struct GermanLocale {
    int category;
    std::filesystem::path dir;
    bool active = false;

    explicit GermanLocale(int category = LC_ALL) : category(category) {
        active = std::setlocale(category, "de_DE.UTF-8") != nullptr;
        if (active) return;
        dir = std::filesystem::temp_directory_path() / ("german-locale-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::string out = (dir / "de_DE.UTF-8").string();
        const char* argv[] = {"localedef", "-i", "de_DE", "-f", "UTF-8", out.c_str(), nullptr};
        pid_t pid = 0;
        if (posix_spawnp(&pid, "localedef", nullptr, nullptr, const_cast<char**>(argv), environ) != 0) return;
        int status = 0;
        waitpid(pid, &status, 0);
        setenv("LOCPATH", dir.c_str(), 1);
        active = std::setlocale(category, "de_DE.UTF-8") != nullptr;
    }
    ~GermanLocale() {
        std::setlocale(category, "C");
        if (!dir.empty()) {
            unsetenv("LOCPATH");
            std::filesystem::remove_all(dir);
        }
    }
    GermanLocale(const GermanLocale&) = delete;
    GermanLocale& operator=(const GermanLocale&) = delete;
};

}  // namespace test_support
