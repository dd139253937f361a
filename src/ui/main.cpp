// reelwright: the desktop program. Opens the main window; everything it does
// is in the core library.

#include <QApplication>
#include <QDir>
#include <QStandardPaths>

#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/signals.hpp"
#include "app/settings.hpp"
#include "ui/main_window.hpp"
#include "version.hpp"

namespace {

bool HasDisplay()
{
#ifdef _WIN32
    return true;  // a Windows program always has its desktop
#endif
    const auto set = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && *value != '\0';
    };
    return set("QT_QPA_PLATFORM") || set("DISPLAY") || set("WAYLAND_DISPLAY");
}

}  // namespace

int main(int argc, char** argv)
{
    reelwright::IgnoreFileSizeLimitSignal();  // a file size limit is met as a full disk is
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::printf("reelwright %s\n", reelwright::kVersion);
            return 0;
        }
    }
    if (!HasDisplay()) {
        std::fputs(
            "reelwright: no display to open the window on; use the command line instead: "
            "reelwright-cli write --output FILE [--volser TEXT] [--owner TEXT] SOURCE...\n",
            stderr);
        return 1;
    }
    QApplication application(argc, argv);
    QApplication::setApplicationName("reelwright");
    QApplication::setApplicationVersion(reelwright::kVersion);

    const QString userConfig = QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    const std::string settings =
        reelwright::ChooseSettingsPath(reelwright::ExecutablePath(), userConfig.toUtf8().toStdString());
    if (settings.rfind(userConfig.toUtf8().toStdString(), 0) == 0) {
        QDir().mkpath(userConfig);
    }

    const reelwright::SystemClock clock;
    reelwright::MainWindow window(settings, clock);
    window.show();
    // A tape named on the command line (as a file manager's "Open with"
    // names it) opens in the tape contents window.
    const QStringList arguments = QApplication::arguments();
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        if (!arguments[i].startsWith("-")) {
            window.OpenTape(arguments[i].toUtf8().toStdString());
            break;
        }
    }
    return QApplication::exec();
}
