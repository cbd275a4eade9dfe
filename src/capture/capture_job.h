// What a delivery needs: the picked pixels and where they came from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace capture {

struct CaptureJob {
    std::vector<std::uint8_t> pixels;  // RGBA, rows top to bottom, width * 4 bytes each, alpha 255
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::string app_name;
    std::string window_title;
    bool wants_upload = false;
    bool wants_preview = false;
};

}  // namespace capture
