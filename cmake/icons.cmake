# The emblem as PNG files in the desktop's icon sizes, for the desktop entry.
# They are rendered at build time by the program's own icon code, so the
# files always match what the title bar and the tray draw.
set(MORVANE_ICON_DIR ${CMAKE_BINARY_DIR}/icons)
file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/morvane_icons_main.cpp CONTENT
"#include \"ui/app_icon.h\"
#include <cstdio>
int main(int argc, char** argv) {
    if (argc != 2) { std::fprintf(stderr, \"usage: morvane_icons FOLDER\\n\"); return 2; }
    auto written = ui_kit::write_desktop_icons(argv[1]);
    if (!written) { std::fprintf(stderr, \"%s\\n\", written.error().to_string().c_str()); return 1; }
    return 0;
}
")
add_executable(morvane_icons ${CMAKE_BINARY_DIR}/morvane_icons_main.cpp)
target_link_libraries(morvane_icons PRIVATE morvane_ui)
target_compile_features(morvane_icons PRIVATE cxx_std_23)

set(MORVANE_ICON_FILES)
foreach(size 16 22 24 32 48 64 128 256)
  list(APPEND MORVANE_ICON_FILES ${MORVANE_ICON_DIR}/hicolor/${size}x${size}/apps/morvane.png)
endforeach()
add_custom_command(OUTPUT ${MORVANE_ICON_FILES}
  COMMAND morvane_icons ${MORVANE_ICON_DIR}
  DEPENDS morvane_icons
  COMMENT "Rendering the desktop icons")
add_custom_target(morvane_desktop_icons ALL DEPENDS ${MORVANE_ICON_FILES})
