// Drawing text into a QImage needs a GUI application; the offscreen platform
// needs no display. Tests and benchmarks that paint pictures call this first.
#pragma once

#include <QGuiApplication>

#include <cstdlib>
#include <string>

namespace test_support {

// Creates the process's QGuiApplication on the offscreen platform (unless
// QT_QPA_PLATFORM says otherwise), once; later calls do nothing.
inline void ensure_offscreen_gui(const char* program_name) {
    if (QGuiApplication::instance()) return;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    // Qt keeps the arguments for the application's lifetime.
    static int argc = 1;
    static std::string name = program_name;
    static char* argv[] = {name.data(), nullptr};
    new QGuiApplication(argc, argv);
}

}  // namespace test_support
