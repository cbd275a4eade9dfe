// Text recognition of one picture, on Tesseract 5.
//
//   auto read = recognize_picture(rgba_view);     // on the "ocr" thread
//   if (read) for (const Word& w : read->words) ... // boxes in the picture's pixels
//   auto names = list_recognizer_languages();     // {"English", ...}
//
// Engines are made once per thread, one per installed language of
// OCR_LANGUAGES, and kept for the thread's life.
#pragma once

#include <cstdint>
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
    std::string_view code;          // the language tag's primary subtag
    std::string_view display_name;
    std::string_view traineddata;   // Tesseract's name for the language
};

inline constexpr OcrLanguage OCR_LANGUAGES[] = {
    {"en", "English", "eng"},    {"zh", "Chinese", "chi_sim"}, {"es", "Spanish", "spa"},
    {"fr", "French", "fra"},     {"pt", "Portuguese", "por"},  {"de", "German", "deu"},
    {"it", "Italian", "ita"},    {"ru", "Russian", "rus"},     {"ar", "Arabic", "ara"},
    {"ja", "Japanese", "jpn"},   {"ko", "Korean", "kor"},      {"tr", "Turkish", "tur"},
};

Result<RecognizedText> recognize_picture(RgbaView picture);
std::vector<std::string> list_recognizer_languages();

}  // namespace library
