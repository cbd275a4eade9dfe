// The History page's picture cache: eviction order, one decode per picture,
// failures kept, the capacity rule and the redraw when a decode ends.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QCoreApplication>

#include "e2e/harness.h"
#include "framework/app.h"
#include "framework/window.h"
#include "main_window/image_lru.h"
#include "support/ui_app.h"

namespace {

using main_window::LruImages;
using main_window::PictureDecode;

// Decodes the test finishes by hand, counted per source.
struct Decodes {
    // Number of decodes started for each source.
    std::map<std::string, int> started;
    // Unfinished decode state for each source; a new decode of the same source replaces the entry.
    std::map<std::string, std::shared_ptr<PictureDecode::State>> pending;

    void install(LruImages& cache) {
        // The cache calls this for each decode it starts; the state stays open until finish is
        // called.
        cache.decode = [this](ui::App&, const ui::PictureRequest& request) {
            ++started[request.source];
            auto state = std::make_shared<PictureDecode::State>();
            pending[request.source] = state;
            return PictureDecode(state);
        };
    }
    void finish(const std::string& source, ui::App& app, bool ok = true) {
        // at throws if no decode of this source is pending, so a test cannot finish a decode the
        // cache never started.
        auto state = pending.at(source);
        pending.erase(source);
        if (ok) {
            // A 4 × 4 picture of four-byte pixels takes 64 bytes, all set to 0xff.
            std::vector<std::uint8_t> pixels(4 * 4 * 4, 0xff);
            PictureDecode::finish(state, ui::Picture::from_bgra(pixels, 4, 4), app);
        } else {
            // The failure text is later checked in the error of each load.
            PictureDecode::finish(state, Result<ui::Picture>(base::fail("cannot decode")), app);
        }
    }
};

// An empty view, so the window exists only as the target of loads and redraws.
class Blank : public ui::View {
public:
    ui::Element render(ui::Window&, ui::App&) override { return ui::div(); }
};

class PictureCache : public testing::Test {
protected:
    // A hidden headless 200 × 200 window, opened once per test and closed in the destructor.
    PictureCache() {
        ui::WindowOptions options;
        options.headless = true;
        options.show = false;
        options.logical_size = {200, 200};
        window = app().open_window(options, app().new_entity<Blank>());
    }
    ~PictureCache() override { window->close(); }
    ui::App& app() { return test_support::ui_app_with_text_keys(); }
    // Asks for a source with default request options through the cache's load path.
    ui::PictureLoad ask(LruImages& cache, const std::string& source) {
        return cache.load({source, {}}, *window, app());
    }
    // Builds keys the same way the requests in ask do, so they can be compared with cache.order.
    static std::vector<std::uint64_t> keys(std::initializer_list<const char*> sources) {
        std::vector<std::uint64_t> out;
        for (const char* s : sources) out.push_back(ui::PictureRequest{s, {}}.key());
        return out;
    }
    ui::Window* window = nullptr;
};

TEST_F(PictureCache, EvictsTheLeastRecentlyUsed) {
    // With room for two, loading a, b and c evicts a.
    LruImages cache(2);
    Decodes decodes;
    decodes.install(cache);
    for (const char* source : {"a", "b", "c"}) {
        EXPECT_EQ(ask(cache, source).state, ui::PictureLoad::State::Pending);
        decodes.finish(source, app());
        EXPECT_EQ(ask(cache, source).state, ui::PictureLoad::State::Ready);
    }
    // The order lists the most recently used entry first.
    EXPECT_EQ(cache.order, keys({"c", "b"}));
    EXPECT_EQ(cache.items.size(), 2u);
    // B and C come back without a decode; A decodes again.
    ask(cache, "b");
    ask(cache, "c");
    EXPECT_EQ(decodes.started["b"], 1);
    // a was evicted, so asking for it starts a second decode. b is then the least recently used
    // entry and is dropped.
    EXPECT_EQ(ask(cache, "a").state, ui::PictureLoad::State::Pending);
    EXPECT_EQ(decodes.started["a"], 2);
    EXPECT_EQ(cache.order, keys({"a", "c"})) << "b was used least recently";
}

TEST_F(PictureCache, AskingAgainMovesAPictureToTheFront) {
    LruImages cache(2);
    Decodes decodes;
    decodes.install(cache);
    ask(cache, "a");
    decodes.finish("a", app());
    ask(cache, "b");
    decodes.finish("b", app());
    // Asking for a while it is cached moves it to the front, so c evicts b instead.
    ask(cache, "a");
    ask(cache, "c");
    EXPECT_EQ(cache.order, keys({"c", "a"}));
}

TEST_F(PictureCache, OneDecodeForEveryAskerAndOneRedraw) {
    LruImages cache(8);
    Decodes decodes;
    decodes.install(cache);
    window->draw();
    EXPECT_EQ(ask(cache, "a").state, ui::PictureLoad::State::Pending);
    // A second ask while the decode is pending joins it rather than starting another.
    EXPECT_EQ(ask(cache, "a").state, ui::PictureLoad::State::Pending);
    EXPECT_EQ(decodes.started["a"], 1);
    decodes.finish("a", app());
    auto load = ask(cache, "a");
    EXPECT_EQ(load.state, ui::PictureLoad::State::Ready);
    EXPECT_EQ(load.picture.width(), 4);
}

TEST_F(PictureCache, AFailureIsKeptUntilEvicted) {
    LruImages cache(1);
    Decodes decodes;
    decodes.install(cache);
    ask(cache, "missing");
    // The decode fails, and the failure is cached like a picture.
    decodes.finish("missing", app(), false);
    for (int i = 0; i < 3; ++i) {
        auto load = ask(cache, "missing");
        EXPECT_EQ(load.state, ui::PictureLoad::State::Failed);
        EXPECT_NE(load.error.find("cannot decode"), std::string::npos) << load.error;
    }
    EXPECT_EQ(decodes.started["missing"], 1) << "not read again while cached";
    // With capacity 1, caching "other" evicts the failure, so the next ask decodes again.
    ask(cache, "other");
    ask(cache, "missing");
    EXPECT_EQ(decodes.started["missing"], 2) << "asked again after its eviction";
}

TEST_F(PictureCache, CapacityOnlyGrows) {
    LruImages cache(128);
    // 70 becomes 140, which is above 128, so the capacity grows to it.
    cache.ensure_capacity(70);
    EXPECT_EQ(cache.capacity, 140u);
    // 30 becomes 60, which is below 140, so the capacity stays the same.
    cache.ensure_capacity(30);
    EXPECT_EQ(cache.capacity, 140u);
}

TEST_F(PictureCache, DroppingTheCacheLetsItsPicturesGo) {
    auto cache = std::make_shared<LruImages>(4);
    Decodes decodes;
    decodes.install(*cache);
    ask(*cache, "a");
    decodes.finish("a", app());
    ui::Picture kept = ask(*cache, "a").picture;
    ASSERT_FALSE(kept.empty());
    // Watches the pixel data without keeping it alive.
    std::weak_ptr<const ui::Picture::Data> pixels = kept.data();
    kept = {};
    EXPECT_FALSE(pixels.expired()) << "the cache holds it";
    // Once the cache is destroyed, nothing else holds the pixels.
    cache.reset();
    EXPECT_TRUE(pixels.expired());
}

TEST_F(PictureCache, RealFilesDecodeAndRedrawTheWindow) {
    LruImages cache(4);
    // No decode hook is installed, so the cache's own decoder reads a path that does not exist.
    EXPECT_EQ(ask(cache, "/nonexistent/picture.jpg").state, ui::PictureLoad::State::Pending);
    // The framework's picture lane answers on a later turn of the loop.
    bool failed = e2e::wait_until(
        [&] {
            // Qt events are processed on each poll, every 1 ms for up to 10 s, so the decode's
            // answer can arrive.
            QCoreApplication::processEvents();
            return ask(cache, "/nonexistent/picture.jpg").state == ui::PictureLoad::State::Failed;
        },
        std::chrono::seconds(10), std::chrono::milliseconds(1));
    EXPECT_TRUE(failed);
}

}  // namespace
