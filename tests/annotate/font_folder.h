// A fontconfig world of the test's own: a folder the test fills with font
// files and a configuration that names only that folder. While one lives,
// every fontconfig lookup of the process sees just those files.
#pragma once

#include <fontconfig/fontconfig.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <utility>

#include "e2e/harness.h"

namespace annotate_test {

inline const std::filesystem::path SYSTEM_FONTS = "/usr/share/fonts/truetype";
inline const std::filesystem::path DEJAVU_SANS = SYSTEM_FONTS / "dejavu/DejaVuSans.ttf";

class FontFolder {
public:
    // Each pair: a system font file (under SYSTEM_FONTS) and the name it gets here.
    explicit FontFolder(std::initializer_list<std::pair<std::string, std::string>> files) {
        std::filesystem::create_directories(fonts());
        for (const auto& [from, name] : files)
            std::filesystem::copy_file(SYSTEM_FONTS / from, fonts() / name);
        std::ofstream(config())
            << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n"
            << "<fontconfig><dir>" << fonts().string() << "</dir><cachedir>"
            << (dir_.path() / "cache").string() << "</cachedir></fontconfig>\n";
        const char* old = std::getenv("FONTCONFIG_FILE");
        if (old) old_config_ = old;
        had_config_ = old != nullptr;
        setenv("FONTCONFIG_FILE", config().c_str(), 1);
        FcInitReinitialize();
    }
    ~FontFolder() {
        if (had_config_)
            setenv("FONTCONFIG_FILE", old_config_.c_str(), 1);
        else
            unsetenv("FONTCONFIG_FILE");
        FcInitReinitialize();
    }
    FontFolder(const FontFolder&) = delete;
    FontFolder& operator=(const FontFolder&) = delete;

    std::filesystem::path fonts() const { return dir_.path() / "fonts"; }

private:
    std::filesystem::path config() const { return dir_.path() / "fonts.conf"; }

    e2e::TempDir dir_;
    std::string old_config_;
    bool had_config_ = false;
};

}  // namespace annotate_test
