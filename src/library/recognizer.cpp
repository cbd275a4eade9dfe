// Text recognition on Tesseract 5: one engine per installed language of
// OCR_LANGUAGES, made once per thread.
#include "library/recognizer.h"

#include <dlfcn.h>
#include <fmt/format.h>
#include <malloc.h>
#include <tesseract/baseapi.h>
#include <tesseract/ocrclass.h>
#include <tesseract/resultiterator.h>

#include <QImage>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <optional>

namespace library {

std::filesystem::path tessdata_folder() {
    if (const char* prefix = std::getenv("TESSDATA_PREFIX"); prefix && *prefix) return prefix;
    for (const char* folder :
         {"/usr/share/tesseract-ocr/5/tessdata", "/usr/share/tesseract-ocr/4.00/tessdata",
          "/usr/share/tessdata", "/usr/local/share/tessdata"}) {
        std::error_code ec;
        if (std::filesystem::is_directory(folder, ec)) return folder;
    }
    return "/usr/share/tesseract-ocr/5/tessdata";
}

namespace {

bool has_traineddata(const std::filesystem::path& folder, std::string_view name) {
    std::error_code ec;
    return std::filesystem::is_regular_file(folder / fmt::format("{}.traineddata", name), ec);
}

// Tesseract's names for a language of the table; Chinese has one model per
// script, as a recognizer per script would have.
std::vector<std::string_view> models_of(const OcrLanguage& language) {
    if (language.code == "zh") return {"chi_sim", "chi_tra"};
    return {language.traineddata};
}

struct Engine {
    std::string model;
    std::unique_ptr<tesseract::TessBaseAPI> api;
};

Result<std::vector<Engine>> choose_recognizer_languages() {
    auto folder = tessdata_folder();
    std::vector<Engine> engines;
    for (const auto& language : OCR_LANGUAGES) {
        for (auto model : models_of(language)) {
            if (!has_traineddata(folder, model)) continue;
            auto api = std::make_unique<tesseract::TessBaseAPI>();
            // Tesseract's warnings (resolution guesses, empty pages) are noise here.
            api->SetVariable("debug_file", "/dev/null");
            if (api->Init(folder.c_str(), std::string(model).c_str(), tesseract::OEM_LSTM_ONLY) != 0)
                return base::fail(
                    fmt::format("the recognizer for {} could not be started", language.display_name));
            api->SetPageSegMode(tesseract::PSM_AUTO);
            engines.push_back({std::string(model), std::move(api)});
        }
    }
    if (engines.empty()) return base::fail("Windows has no text recognizer for any of Morvane's languages");
    return engines;
}

thread_local std::optional<std::vector<Engine>> RECOGNIZER_ENGINES;

std::string trim_line_end(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    return text;
}

// Mean brightness of the square of side 2r+1 around each pixel (cut at the
// edges), from a summed-area table.
class LocalMean {
public:
    explicit LocalMean(const QImage& grey) : w_(grey.width()), h_(grey.height()) {
        sums_.assign(static_cast<std::size_t>(w_ + 1) * (h_ + 1), 0);
        for (int y = 0; y < h_; ++y) {
            const uchar* line = grey.constScanLine(y);
            std::uint64_t row = 0;
            for (int x = 0; x < w_; ++x) {
                row += line[x];
                at(x + 1, y + 1) = at(x + 1, y) + row;
            }
        }
    }
    // Calls f(x, y, mean) for every pixel, row by row.
    template <typename F>
    void each(int radius, F&& f) const {
        for (int y = 0; y < h_; ++y) {
            int y0 = std::max(0, y - radius), y1 = std::min(h_, y + radius + 1);
            for (int x = 0; x < w_; ++x) {
                int x0 = std::max(0, x - radius), x1 = std::min(w_, x + radius + 1);
                std::uint64_t sum = at(x1, y1) - at(x0, y1) - at(x1, y0) + at(x0, y0);
                auto count = static_cast<std::uint64_t>(x1 - x0) * static_cast<std::uint64_t>(y1 - y0);
                f(x, y, static_cast<std::uint32_t>(sum / count));
            }
        }
    }

private:
    std::uint64_t& at(int x, int y) { return sums_[static_cast<std::size_t>(y) * (w_ + 1) + x]; }
    std::uint64_t at(int x, int y) const { return sums_[static_cast<std::size_t>(y) * (w_ + 1) + x]; }
    int w_, h_;
    std::vector<std::uint64_t> sums_;
};

// The engines are trained on dark text on white paper, and a screen mixes
// dark sidebars with light pages, grey panels and coloured buttons; the
// engine's single global threshold then falls between two backgrounds and
// wipes one of them out. So each pixel whose surroundings are dark on average
// is turned over, and then every pixel is divided by its surroundings' mean,
// which lifts each background to white and keeps its text dark.
void normalise_backgrounds(QImage& grey) {
    constexpr int radius = OCR_BACKGROUND_RADIUS;
    {
        LocalMean mean(grey);
        mean.each(radius, [&](int x, int y, std::uint32_t m) {
            uchar* line = grey.scanLine(y);
            if (m < 128) line[x] = static_cast<uchar>(255 - line[x]);
        });
    }
    LocalMean mean(grey);
    mean.each(radius, [&](int x, int y, std::uint32_t m) {
        uchar* line = grey.scanLine(y);
        std::uint32_t value = m == 0 ? 255 : std::min<std::uint32_t>(255, line[x] * 255u / m);
        line[x] = static_cast<uchar>(value);
    });
}

// The grey picture handed to the engines and how its pixels map back.
struct Prepared {
    QImage grey;
    float back = 1;  // multiplies engine pixels into picture pixels
};

Prepared prepare(RgbaView picture) {
    // The pixels are opaque, so they can be read as RGBX, which Qt scales
    // without first converting the whole picture to a format of its own.
    QImage rgba(picture.pixels.data(), static_cast<int>(picture.width), static_cast<int>(picture.height),
                static_cast<qsizetype>(picture.width) * 4, QImage::Format_RGBX8888);
    std::uint32_t longer = std::max(picture.width, picture.height);
    auto scaled_size = [&](float scale) {
        return QSize(std::max(1, static_cast<int>(static_cast<float>(picture.width) * scale)),
                     std::max(1, static_cast<int>(static_cast<float>(picture.height) * scale)));
    };
    if (longer > OCR_MAX_PICTURE_SIDE) {
        // Shrunk first, so the grey copy and the background pass only ever
        // see the engine's size, however large the capture.
        float scale = static_cast<float>(OCR_MAX_PICTURE_SIDE) / static_cast<float>(longer);
        QImage grey = rgba.scaled(scaled_size(scale), Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                          .convertToFormat(QImage::Format_Grayscale8);
        normalise_backgrounds(grey);
        return {std::move(grey), 1 / scale};
    }
    QImage grey = rgba.convertToFormat(QImage::Format_Grayscale8);
    normalise_backgrounds(grey);
    // Screen text is small (11 to 14 px); the engines read it far better at
    // about three times that size, so small text is scaled up as far as the
    // side limit allows (after the background pass, which is cheaper small).
    float scale = std::max(
        1.0f, std::min(OCR_UPSCALE, static_cast<float>(OCR_MAX_PICTURE_SIDE) / static_cast<float>(longer)));
    if (scale != 1) grey = grey.scaled(scaled_size(scale), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return {std::move(grey), 1 / scale};
}

Result<RecognizedText> read_with_engines(RgbaView picture, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    Prepared prepared = prepare(picture);
    std::vector<EngineRead> reads;
    for (auto& engine : *RECOGNIZER_ENGINES) {
        auto& api = *engine.api;
        auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        auto too_long = [&] {
            return base::fail(fmt::format("reading took longer than {}s", limit.count() / 1000.0));
        };
        if (remaining.count() <= 0) return too_long();
        api.SetImage(prepared.grey.constBits(), prepared.grey.width(), prepared.grey.height(), 1,
                     static_cast<int>(prepared.grey.bytesPerLine()));
        api.SetSourceResolution(300);
        // Tesseract stops a page at its deadline: a picture of noise would
        // otherwise keep this thread (and its memory) for minutes.
        tesseract::ETEXT_DESC monitor;
        monitor.set_deadline_msecs(
            static_cast<std::int32_t>(std::min<std::int64_t>(remaining.count(), INT32_MAX)));
        int recognized = api.Recognize(&monitor);
        if (monitor.deadline_exceeded()) {
            api.Clear();
            return too_long();
        }
        if (recognized != 0) {
            api.Clear();
            return base::fail(fmt::format("the {} recognizer failed", engine.model));
        }
        EngineRead read;
        std::unique_ptr<tesseract::ResultIterator> it(api.GetIterator());
        if (it && !it->Empty(tesseract::RIL_WORD)) {
            std::string line;
            do {
                if (it->IsAtBeginningOf(tesseract::RIL_TEXTLINE)) {
                    std::unique_ptr<char[]> text(it->GetUTF8Text(tesseract::RIL_TEXTLINE));
                    read.lines.push_back(trim_line_end(text ? text.get() : ""));
                }
                std::unique_ptr<char[]> word(it->GetUTF8Text(tesseract::RIL_WORD));
                int left, top, right, bottom;
                if (!word || !word[0] || !it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom))
                    continue;
                float b = prepared.back;
                read.words.push_back({static_cast<float>(left) * b, static_cast<float>(top) * b,
                                      static_cast<float>(right - left) * b,
                                      static_cast<float>(bottom - top) * b, word.get()});
            } while (it->Next(tesseract::RIL_WORD));
        }
        api.Clear();
        reads.push_back(std::move(read));
    }
    return merge_engine_reads(std::move(reads));
}

}  // namespace

RecognizedText merge_engine_reads(std::vector<EngineRead> reads) {
    RecognizedText result;
    std::vector<std::string> kept;
    for (auto& read : reads) {
        std::string text;
        for (std::size_t i = 0; i < read.lines.size(); ++i) {
            if (i) text += '\n';
            text += read.lines[i];
        }
        bool blank = std::all_of(text.begin(), text.end(), [](char c) {
            return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
        });
        if (blank || std::find(kept.begin(), kept.end(), text) != kept.end()) continue;
        kept.push_back(std::move(text));
        std::move(read.words.begin(), read.words.end(), std::back_inserter(result.words));
    }
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i) result.text += '\n';
        result.text += kept[i];
    }
    return result;
}

void use_one_openmp_thread() {
    using SetInt = void (*)(int);
    if (auto set = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "omp_set_num_threads"))) set(1);
    // Tesseract asks for a thread count in its parallel loops, which
    // overrides the one above; no active level makes every region serial.
    if (auto set = reinterpret_cast<SetInt>(::dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) set(0);
}

Result<RecognizedText> recognize_picture(RgbaView picture, std::chrono::milliseconds limit) {
    if (picture.width == 0 || picture.height == 0 ||
        picture.pixels.size() < static_cast<std::size_t>(picture.width) * picture.height * 4)
        return base::fail(fmt::format("cannot read a {}x{} picture", picture.width, picture.height));
    if (!RECOGNIZER_ENGINES) {
        use_one_openmp_thread();
        RECOGNIZER_ENGINES = TRY(choose_recognizer_languages());
    }
    auto read = read_with_engines(picture, limit);
    // A reading leaves the heap full of the engine's freed pieces; the
    // process gives them back rather than keep its peak for good.
    ::malloc_trim(0);
    return read;
}

void release_recognizer() {
    if (!RECOGNIZER_ENGINES) return;
    RECOGNIZER_ENGINES.reset();
    ::malloc_trim(0);
}

std::vector<std::string> list_recognizer_languages() {
    auto folder = tessdata_folder();
    std::vector<std::string> names;
    for (const auto& language : OCR_LANGUAGES) {
        auto models = models_of(language);
        if (std::any_of(models.begin(), models.end(), [&](auto m) { return has_traineddata(folder, m); }))
            names.emplace_back(language.display_name);
    }
    return names;
}

}  // namespace library
