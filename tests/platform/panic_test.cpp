#include <signal.h>

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/panic_log.h"
#include "base/log.h"
#include "e2e/harness.h"
#include "platform/panic.h"

namespace {
[[gnu::noinline]] void crash_with_null() {
    volatile int* nowhere = nullptr;
    *nowhere = 1;
}
}  // namespace

TEST(PanicHook, LogsTheFailureWithABacktraceThenTakesTheDefaultAction) {
    // Forked, not re-run: the child must log into this iteration's folder.
    GTEST_FLAG_SET(death_test_style, "fast");
    struct Case {
        std::string_view name;
        void (*fail)();
        std::string_view want;
    };
    for (const Case& c : std::initializer_list<Case>{
             // Straight to std::terminate with the exception in flight (gtest would catch a throw).
             {"exception",
              [] {
                  try {
                      throw std::runtime_error("boom");
                  } catch (...) {
                      std::terminate();
                  }
              },
              "panic: uncaught exception of type std::runtime_error: boom\n"},
             {"segfault", crash_with_null,
              "panic: fatal signal SIGSEGV (Segmentation fault) at address (nil)\n"},
             {"abort", [] { std::abort(); }, "panic: fatal signal SIGABRT (Aborted)"},
         }) {
#ifdef __SANITIZE_ADDRESS__
        // AddressSanitizer keeps SIGSEGV for its own report.
        if (c.name == "segfault") continue;
#endif
        e2e::TempDir dir;
        EXPECT_DEATH(
            {
                base::set_log_folder(dir.path());
                platform::install_panic_hook(&app::log_panic);
                c.fail();
            },
            "")
            << c.name;
        std::string log = e2e::Program::slurp(dir.path() / "morvane.log");
        auto at = log.find(c.want);
        ASSERT_NE(at, std::string::npos) << c.name << ":\n" << log;
        // One entry, reported once: the backtrace lines follow and name this test program.
        EXPECT_EQ(log.find("panic: ", at + 1), std::string::npos) << log;
        EXPECT_NE(log.find("test_platform", at), std::string::npos) << log;
    }
}
