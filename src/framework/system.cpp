/*
 * Implements the desktop services on Qt's application objects. Each QScreen becomes a Display
 * whose bounds and work area are converted from Qt's logical geometry to physical pixels.
 * Clipboard text goes through the application clipboard. The folder picker is a non-modal
 * QFileDialog whose answer is handed back to the app as a spawned task. The character palette is
 * started as a detached process.
 */
#include "framework/system.h"

#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <QScreen>

#include "framework/app.h"
#include "platform/process.h"

namespace ui {

namespace {

// Qt keeps a screen's origin in native pixels and scales only its size.
IRect physical(const QRect& logical, const QRect& screen_logical, double dpr) {
    // Only the distance from the screen's origin is scaled: with origin x 1920, dpr 2 and a
    // logical x of 2020, the result is 1920 + 100 × 2 = 2120.
    auto px = [&](int v, int origin) { return origin + saturate_round((v - origin) * dpr); };
    return {px(logical.x(), screen_logical.x()), px(logical.y(), screen_logical.y()),
            saturate_round(logical.width() * dpr), saturate_round(logical.height() * dpr)};
}

// The work area is scaled against the full geometry's origin, not its own, so bounds and work area
// share one coordinate space.
Display display_of(QScreen* s) {
    double dpr = s->devicePixelRatio();
    QRect g = s->geometry();
    return {s->name().toStdString(), physical(g, g, dpr), physical(s->availableGeometry(), g, dpr),
            static_cast<float>(dpr), s == QGuiApplication::primaryScreen()};
}

}  // namespace

std::vector<Display> displays() {
    std::vector<Display> out;
    for (QScreen* s : QGuiApplication::screens()) out.push_back(display_of(s));
    return out;
}

std::optional<Display> primary_display() {
    if (QScreen* s = QGuiApplication::primaryScreen()) return display_of(s);
    return std::nullopt;
}

IRect center_bounds(std::optional<Display> display, Size logical) {
    if (!display) display = primary_display();
    // Without any screen the size stays in logical units at the origin, since there is no scale to
    // apply.
    if (!display) return {0, 0, saturate_round(logical.width), saturate_round(logical.height)};
    int w = saturate_round(logical.width * display->scale),
        h = saturate_round(logical.height * display->scale);
    const IRect& b = display->bounds;
    // With integer halves, a display 1920 wide at x 0 and a request 1180 wide at scale 1.5 gives w
    // 1770 and x = (1920 − 1770) / 2 = 75.
    return {b.x + (b.width - w) / 2, b.y + (b.height - h) / 2, w, h};
}

std::optional<std::string> read_clipboard_text() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData(QClipboard::Clipboard);
    // Either no clipboard data at all or data without a text form gives nullopt.
    if (!data || !data->hasText()) return std::nullopt;
    return data->text().toStdString();
}

void write_clipboard_text(std::string_view text) {
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                                          QClipboard::Clipboard);
}

void pick_folder(App& app, const std::string& title, const std::filesystem::path& start,
                 std::function<void(std::optional<std::filesystem::path>, App&)> done) {
    // The dialog has no parent; WA_DeleteOnClose makes Qt delete it once it closes, so nothing
    // here keeps or frees it.
    auto* dialog =
        new QFileDialog(nullptr, QString::fromStdString(title), QString::fromStdString(start.string()));
    dialog->setFileMode(QFileDialog::Directory);
    dialog->setOption(QFileDialog::ShowDirsOnly, true);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // Shared by both signal handlers, so `done` is scheduled at most once even if both
    // fileSelected and rejected fire.
    auto answered = std::make_shared<bool>(false);
    auto reply = [&app, answered, done](std::optional<std::filesystem::path> folder) {
        if (*answered) return;
        *answered = true;
        // `app` is captured by reference, so the App must still exist when the dialog answers;
        // `done` then runs as a task of the app rather than inside the dialog's signal.
        app.spawn([folder = std::move(folder), done](App& app) { done(folder, app); });
    };
    QObject::connect(dialog, &QFileDialog::fileSelected, dialog,
                     [reply](const QString& file) { reply(std::filesystem::path(file.toStdString())); });
    QObject::connect(dialog, &QFileDialog::rejected, dialog, [reply] { reply(std::nullopt); });
    // Returns at once; the answer arrives only through the two connections above.
    dialog->open();
}

bool open_character_palette() {
    // No desktop-wide palette service exists on X11; the GNOME picker is the common one.
    for (const char* program : {"gnome-characters"}) {
        // The first program that starts wins; false when none could be started.
        if (platform::spawn_detached({program})) return true;
    }
    return false;
}

}  // namespace ui
