// The three font families of text marks (Sans, Mono, Serif) and the font file
// each one is drawn with.
//
//   auto found = annotate::find_font_file(font);        // the file the export reads
//   for (auto choice : annotate::font_choices(0, 3)) ... // the Text tool's chips
//   const std::string& family = annotate::installed_font_names()[font];  // on screen
//
// A family stands for three font files by their Windows names, tried in order
// among the fonts fontconfig knows (file names compared without regard to
// case); a desktop without them gets the metric-compatible Liberation face,
// then the DejaVu face. The screen draws with the found face's own family
// name, so the screen and the export use the same face. `find_font_file` and
// `font_choices` ask fontconfig afresh on every call (installs made while the
// program runs are seen); `installed_font_names` is fixed at first use.
#pragma once

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace annotate {

struct FontFamily {
    std::string_view label;  // the Text tool's chip
    // File names as Windows spells them, compared without regard to case. The
    // family name drawn with is the face's own, whichever file is found.
    std::array<std::string_view, 3> files;
    // Families of the regular face tried after the candidates, in order.
    std::array<std::string_view, 2> stand_ins;
};

inline constexpr std::array<FontFamily, 3> font_families{{
    {"Sans", {"segoeui.ttf", "arial.ttf", "tahoma.ttf"}, {"Liberation Sans", "DejaVu Sans"}},
    {"Mono", {"consola.ttf", "cour.ttf", "lucon.ttf"}, {"Liberation Mono", "DejaVu Sans Mono"}},
    {"Serif", {"georgia.ttf", "times.ttf", "constan.ttf"}, {"Liberation Serif", "DejaVu Serif"}},
}};

// Family name of text marks whose family has no font at all: the UI font's.
inline constexpr std::string_view FALLBACK_FONT_NAME = "Inter";

struct FoundFont {
    std::filesystem::path path;
    std::string family;  // as the screen's text system knows the face
};

struct FontChoice {
    std::size_t index;
    std::string_view label;
    friend bool operator==(const FontChoice&, const FontChoice&) = default;
};

// The first installed face of the family; none for an index over 2 or when
// nothing is installed. Any thread.
std::optional<FoundFont> find_font_file(std::size_t family_index);

// The installed families among [first, end), in order.
std::vector<FontChoice> font_choices(std::size_t first, std::size_t end);

// For each family, the found face's family name, or FALLBACK_FONT_NAME;
// looked up now. `installed_font_names` keeps the first answer for the run.
std::array<std::string, 3> lookup_font_names();
const std::array<std::string, 3>& installed_font_names();

// The family a text mark of font index `font` is drawn and hit-tested with on
// screen: its entry of the installed names (the fallback for an index over 2).
std::string screen_font_family(std::size_t font);

}  // namespace annotate
