// Shared by the capture library's tests: a private MORVANE_HOME per test, the
// log read back, the history channel drained, and small picture makers.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "base/channel.h"
#include "base/log.h"
#include "library/history.h"

namespace library_test {

inline std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Set once a test of this process opened the history channel itself, so a
// test of start_history (which opens it) knows it cannot run here.
inline bool& channel_taken_by_tests() {
    static bool taken = false;
    return taken;
}

// The process's history channel; the first call opens it.
inline base::Channel<library::HistoryMsg>& history_channel() {
    static base::Channel<library::HistoryMsg>* channel = [] {
        channel_taken_by_tests() = true;
        return library::open_history_channel();
    }();
    return *channel;
}

inline std::vector<library::HistoryMsg> drain_messages() {
    std::vector<library::HistoryMsg> out;
    while (auto msg = history_channel().try_recv()) out.push_back(std::move(*msg));
    return out;
}

class TempHome : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/morvane-library-XXXXXX";
        home = mkdtemp(pattern);
        setenv("MORVANE_HOME", home.c_str(), 1);
        base::set_log_folder(home);
        history_channel();
        drain_messages();
    }
    void TearDown() override {
        base::set_log_folder({});
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    std::string log() const { return read_file(home / "morvane.log"); }
    std::filesystem::path history_file() const { return home / "history.jsonl"; }

    std::filesystem::path home;
};

// A picture with some structure, so scaling and decoding have work to do.
inline QImage pattern_image(int width, int height) {
    QImage image(width, height, QImage::Format_RGBA8888);
    for (int y = 0; y < height; ++y) {
        auto* line = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            line[x * 4 + 0] = static_cast<std::uint8_t>(x * 7 + y);
            line[x * 4 + 1] = static_cast<std::uint8_t>(y * 3);
            line[x * 4 + 2] = static_cast<std::uint8_t>((x ^ y) & 0xFF);
            line[x * 4 + 3] = 255;
        }
    }
    return image;
}

inline library::RgbaView view_of(const QImage& image) {
    return {{image.constBits(), static_cast<std::size_t>(image.sizeInBytes())},
            static_cast<std::uint32_t>(image.width()),
            static_cast<std::uint32_t>(image.height())};
}

}  // namespace library_test
