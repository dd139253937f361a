// Times one run (offscreen): the settings file given fills the window, Start
// is clicked, and the seconds the run took are printed. With --memory the
// same run goes through the in-memory window the command line uses, in the
// same process, for comparison. Used by bench/window_vs_cli.sh; not part of
// the product.

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/clock.hpp"
#include "app/memory_controls.hpp"
#include "app/run_control.hpp"
#include "app/settings.hpp"
#include "ui/main_window.hpp"

namespace {

double Seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fputs("usage: reelwright-window-bench SETTINGS.ini [--memory]\n", stderr);
        return 2;
    }
    QApplication application(argc, argv);
    const reelwright::SystemClock clock;
    if (argc > 2 && std::strcmp(argv[2], "--memory") == 0) {
        reelwright::MemoryControls window;
        window.LogSink = [](std::string_view) {};
        reelwright::AppSession session(window, clock);
        reelwright::FormCreate(session, argv[1]);
        const auto start = std::chrono::steady_clock::now();
        reelwright::StartClick(session);
        std::printf("%.3f\n", Seconds(start));
        (void)reelwright::FormClose(session);
        return 0;
    }
    reelwright::MainWindow window(argv[1], clock);
    if (const char* interval = std::getenv("REELWRIGHT_BENCH_EVENT_MS")) {  // for instruction counts
        window.Session().Engine.SetEventInterval(std::chrono::milliseconds(std::atoi(interval)));
    }
    window.show();
    (void)QTest::qWaitForWindowExposed(&window);
    QTest::qWait(1000);  // as a user would, after the window has settled (the tree reads folders meanwhile)
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(window.findChild<QPushButton*>("Start"), Qt::LeftButton);
    // The run goes on beside the window; it has ended when the window says so.
    while (window.Running()) {
        QTest::qWait(1);
    }
    std::printf("%.3f\n", Seconds(start));
    window.close();
    return 0;
}
