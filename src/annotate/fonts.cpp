#include "annotate/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "base/ascii.h"

namespace annotate {

namespace {

// One face fontconfig lists: only what the lookup compares.
struct Face {
    std::filesystem::path path;
    std::string family;  // its first family name
    std::vector<std::string> all_families;
    bool regular = false;  // upright, regular weight, normal width
};

struct FontSetFree {
    void operator()(FcFontSet* set) const { FcFontSetDestroy(set); }
};

// Every face 0 fontconfig knows, sorted by path so that two files of one name
// always resolve the same way.
std::vector<Face> list_faces() {
    // Seen again after the rescan interval, so fonts installed while the
    // program runs are offered.
    FcInitBringUptoDate();
    FcPattern* pattern = FcPatternCreate();
    FcObjectSet* objects = FcObjectSetBuild(FC_FILE, FC_FAMILY, FC_INDEX, FC_WEIGHT, FC_SLANT, FC_WIDTH,
                                            static_cast<char*>(nullptr));
    std::unique_ptr<FcFontSet, FontSetFree> set(FcFontList(nullptr, pattern, objects));
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    std::vector<Face> faces;
    if (!set) return faces;
    for (int i = 0; i < set->nfont; ++i) {
        FcPattern* font = set->fonts[i];
        FcChar8* file = nullptr;
        int index = -1;
        if (FcPatternGetString(font, FC_FILE, 0, &file) != FcResultMatch || !file) continue;
        // Named instances of variable fonts carry their number in the upper
        // bits; the export reads face 0 only.
        if (FcPatternGetInteger(font, FC_INDEX, 0, &index) != FcResultMatch || index != 0) continue;
        Face face;
        face.path = reinterpret_cast<const char*>(file);
        FcChar8* family = nullptr;
        for (int k = 0; FcPatternGetString(font, FC_FAMILY, k, &family) == FcResultMatch; ++k)
            face.all_families.emplace_back(reinterpret_cast<const char*>(family));
        if (face.all_families.empty()) continue;
        face.family = face.all_families.front();
        int weight = -1, slant = -1, width = -1;
        FcPatternGetInteger(font, FC_WEIGHT, 0, &weight);
        FcPatternGetInteger(font, FC_SLANT, 0, &slant);
        FcPatternGetInteger(font, FC_WIDTH, 0, &width);
        face.regular = weight == FC_WEIGHT_REGULAR && slant == FC_SLANT_ROMAN && width == FC_WIDTH_NORMAL;
        faces.push_back(std::move(face));
    }
    std::ranges::sort(faces, {}, &Face::path);
    return faces;
}

// fontconfig's cache may name a file that has since gone or been replaced by a folder.
bool is_file(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::optional<FoundFont> find_in(const std::vector<Face>& faces, std::size_t family_index) {
    if (family_index >= font_families.size()) return std::nullopt;
    const FontFamily& row = font_families[family_index];
    for (std::string_view name : row.files)
        for (const Face& face : faces)
            if (base::equals_ignoring_ascii_case(face.path.filename().native(), name) && is_file(face.path))
                return FoundFont{face.path, face.family};
    for (std::string_view family : row.stand_ins)
        for (const Face& face : faces)
            if (face.regular && std::ranges::find(face.all_families, family) != face.all_families.end() &&
                is_file(face.path))
                return FoundFont{face.path, std::string(family)};
    return std::nullopt;
}

}  // namespace

std::optional<FoundFont> find_font_file(std::size_t family_index) {
    if (family_index >= font_families.size()) return std::nullopt;
    return find_in(list_faces(), family_index);
}

std::vector<FontChoice> font_choices(std::size_t first, std::size_t end) {
    std::vector<FontChoice> choices;
    end = std::min(end, font_families.size());
    if (first >= end) return choices;
    std::vector<Face> faces = list_faces();
    for (std::size_t i = first; i < end; ++i)
        if (find_in(faces, i)) choices.push_back({i, font_families[i].label});
    return choices;
}

std::array<std::string, 3> lookup_font_names() {
    std::vector<Face> faces = list_faces();
    std::array<std::string, 3> names;
    for (std::size_t i = 0; i < names.size(); ++i) {
        auto found = find_in(faces, i);
        names[i] = found ? found->family : std::string(FALLBACK_FONT_NAME);
    }
    return names;
}

const std::array<std::string, 3>& installed_font_names() {
    static const std::array<std::string, 3> names = lookup_font_names();
    return names;
}

std::string screen_font_family(std::size_t font) {
    const auto& names = installed_font_names();
    return font < names.size() ? names[font] : std::string(FALLBACK_FONT_NAME);
}

}  // namespace annotate
