// The capture menu's rows for one capture, from what is known of it; the
// page's render draws them (capture_menu.cpp).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace main_window {

struct CaptureMenuFacts {
    bool file_missing = false;
    bool has_text = false;  // the history holds recognised text for it
    bool has_link = false;
    bool uploading = false;
    bool has_delete_code = false;
    bool taking_down = false;
    bool delete_armed = false;  // "Delete from Imgur" was pressed once for it
};

// A row's index names its action: 0 copy image, 1 copy link, 2 upload,
// 3 open, 4 open folder, 5 delete from Imgur, 6 draw, 7 copy text.
struct CaptureMenuRow {
    std::size_t index = 0;
    std::string label;
    friend bool operator==(const CaptureMenuRow&, const CaptureMenuRow&) = default;
};

std::vector<CaptureMenuRow> capture_menu_rows(const CaptureMenuFacts& facts);

}  // namespace main_window
