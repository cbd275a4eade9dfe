// Text recognition of one picture, on Tesseract 5.
//
//   auto read = recognize_picture(rgba_view);     // on the "ocr" thread
//   if (read) for (const Word& w : read->words) ... // boxes in the picture's pixels
//   auto names = list_recognizer_languages();     // {"English", ...}
//
// Engines are made once per thread, one per installed language of
// OCR_LANGUAGES (Tesseract traineddata; two for Chinese, one per script), and
// kept for the thread's life.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "base/error.h"
#include "library/history.h"

namespace library {

// One recognised word: its box (left, top, width, height) in pixels of the
// picture handed in, and its text.
struct Word {
    float x = 0, y = 0, w = 0, h = 0;
    std::string text;
    bool operator==(const Word&) const = default;
};

struct RecognizedText {
    std::string text;  // the distinct texts of the engines joined by "\n"
    std::vector<Word> words;
};

struct OcrLanguage {
    std::string_view code;  // the language tag's primary subtag
    std::string_view display_name;
    std::string_view traineddata;  // Tesseract's name for the language
};

inline constexpr OcrLanguage OCR_LANGUAGES[] = {
    {"en", "English", "eng"},  {"zh", "Chinese", "chi_sim"}, {"es", "Spanish", "spa"},
    {"fr", "French", "fra"},   {"pt", "Portuguese", "por"},  {"de", "German", "deu"},
    {"it", "Italian", "ita"},  {"ru", "Russian", "rus"},     {"ar", "Arabic", "ara"},
    {"ja", "Japanese", "jpn"}, {"ko", "Korean", "kor"},      {"tr", "Turkish", "tur"},
};

// The largest side, in pixels, handed to an engine: larger pictures are
// scaled down to it first (boxes are scaled back), and small text is scaled
// up only this far. It bounds the time and memory one capture can take: a
// full-HD screenshot read at 3x (5760 x 3240) peaks near 180 MB.
inline constexpr std::uint32_t OCR_MAX_PICTURE_SIDE = 6144;
// Small screen text is scaled up by this factor (within the side limit)
// before recognition; boxes still come back in the input picture's pixels.
inline constexpr float OCR_UPSCALE = 3.0f;
// Half the side of the square whose mean brightness is taken as a pixel's
// background before recognition (larger than a line of screen text).
inline constexpr int OCR_BACKGROUND_RADIUS = 24;

// What one engine read: its line texts in reading order and its words.
struct EngineRead {
    std::vector<std::string> lines;
    std::vector<Word> words;
};
// Keeps each engine's text (lines joined by "\n") unless it is blank or equals
// a text already kept; the words of the engines kept, in engine order.
RecognizedText merge_engine_reads(std::vector<EngineRead> reads);

// One reading may take this long with all engines together; past it the
// reading fails ("reading took longer than 30s").
inline constexpr std::chrono::milliseconds OCR_READING_TIME_LIMIT{30000};

// Scales the picture (see above), grey-scales it and reads it with every
// engine of this thread. Fails when no language is installed.
Result<RecognizedText> recognize_picture(RgbaView picture,
                                         std::chrono::milliseconds limit = OCR_READING_TIME_LIMIT);
// Tesseract may be built with OpenMP; its worker threads spin while waiting
// and, on a busy machine, turn a half-second read into a minute. Keeps the
// calling thread's readings to itself (the OpenMP runtime is looked up at run
// time: it is only there when Tesseract brought it). Reading runs in the
// background one picture at a time, so recognize_picture does this first.
void use_one_openmp_thread();
// Gives back this thread's engines; the next reading loads them again.
void release_recognizer();
std::vector<std::string> list_recognizer_languages();

// Where the installed traineddata files are: TESSDATA_PREFIX when set, else
// the first system folder that holds any. Adding a language means adding its
// file here, so the Settings page opens this folder.
std::filesystem::path tessdata_folder();

}  // namespace library
