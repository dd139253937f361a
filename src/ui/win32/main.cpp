// reelwright.exe: the desktop program as a native Windows program. Opens
// the main window; everything it does is in the core library.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <string>

#include "app/settings.hpp"
#include "platform/clock.hpp"
#include "platform/files.hpp"
#include "platform/windows/native.hpp"
#include "ui/win32/main_window.hpp"

namespace {

// The user's application-data folder for the settings, made when needed:
// %APPDATA%\Reelwright.
std::string UserSettingsFolder()
{
    wchar_t* roaming = nullptr;
    std::wstring folder;
    if (SHGetKnownFolderPath(FOLDERID_RoamingAppData, 0, nullptr, &roaming) == S_OK) {
        folder = std::wstring(roaming) + L"\\Reelwright";
    }
    CoTaskMemFree(roaming);
    return reelwright::windows::Narrow(folder);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, PWSTR /*commandLine*/, int show)
{
    INITCOMMONCONTROLSEX controls {};
    controls.dwSize = sizeof controls;
    controls.dwICC =
        ICC_STANDARD_CLASSES | ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_PROGRESS_CLASS | ICC_BAR_CLASSES;
    InitCommonControlsEx(&controls);

    const std::string userFolder = UserSettingsFolder();
    const std::string settings = reelwright::ChooseSettingsPath(reelwright::ExecutablePath(), userFolder);
    if (!userFolder.empty() && settings.rfind(userFolder, 0) == 0) {
        std::wstring wide;
        if (reelwright::windows::Widen(userFolder, wide)) {
            CreateDirectoryW(wide.c_str(), nullptr);
        }
    }

    const reelwright::SystemClock clock;
    reelwright::win32::MainWindow window(settings, clock);
    window.Show(show);
    // A tape named on the command line (as "Open with" names it) opens in
    // the tape contents window.
    int count = 0;
    if (wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) {
            if (arguments[i][0] != L'-' && arguments[i][0] != L'/') {
                window.OpenTape(reelwright::windows::Narrow(arguments[i]));
                break;
            }
        }
        LocalFree(arguments);
    }
    MSG message {};
    while (!window.Closed() && GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!window.TakeDialogKey(message)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    return 0;
}
