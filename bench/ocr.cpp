// Reading the text of a full-HD screenshot full of UI text (median of runs).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include "../tests/support/offscreen_gui.h"
#include "library/recognizer.h"

namespace {

// Paints a 1920 x 1080 picture laid out like an editor: a dark 36 px bar with the menu, a dark 280
// px sidebar listing 45 file names, and 48 numbered lines of dark text on the light page.
QImage screenshot_of_text() {
    test_support::ensure_offscreen_gui("bench_ocr");
    QImage image(1920, 1080, QImage::Format_RGBA8888);
    image.fill(QColor(250, 250, 250));
    QPainter p(&image);
    p.fillRect(0, 0, 1920, 36, QColor(40, 44, 52));
    p.fillRect(0, 36, 280, 1044, QColor(37, 37, 38));
    QFont font("Inter");
    font.setPixelSize(13);
    p.setFont(font);
    p.setPen(QColor(220, 220, 220));
    p.drawText(16, 24, "File  Edit  View  Selection  Go  Run  Terminal  Help");
    // Rows are 22 px apart from y 70, so the 45th sits at 70 + 44 * 22 = 1038, inside the 1080 px
    // height.
    for (int i = 0; i < 45; ++i)
        p.drawText(20, 70 + i * 22, QStringLiteral("folder_%1/source_file_%2.cpp").arg(i / 5).arg(i));
    p.setPen(QColor(30, 30, 30));
    // At 21 px apart, the 48th line lands at 70 + 47 * 21 = 1057, still on the picture.
    for (int i = 0; i < 48; ++i)
        p.drawText(310, 70 + i * 21,
                   QStringLiteral(
                       "%1  The history page shows every capture, newest first, with its text and link %2")
                       .arg(i + 1)
                       .arg(i * 37));
    return image;
}

void BM_ReadFullHdScreenshot(benchmark::State& state) {
    QImage image = screenshot_of_text();
    // The view points into the image's own pixels, so the image must stay alive through every
    // recognize_picture call below.
    library::RgbaView view{{image.constBits(), static_cast<std::size_t>(image.sizeInBytes())}, 1920, 1080};
    // This first read runs before the timed loop, so its cost stays out of the figures.
    if (auto warm = library::recognize_picture(view); !warm) {  // engines are made once per thread
        state.SkipWithError(warm.error().to_string().c_str());
        return;
    }
    std::size_t words = 0;
    for (auto _ : state) {
        auto read = library::recognize_picture(view);
        if (!read)
            state.SkipWithError(read.error().to_string().c_str());
        else
            words = read->words.size();
    }
    // The word count of the last successful read; it stays 0 if every timed read failed.
    state.counters["words"] = static_cast<double>(words);
}
// One read per repetition over seven repetitions, with only the aggregates of the seven reported,
// the median among them.
BENCHMARK(BM_ReadFullHdScreenshot)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

}  // namespace
