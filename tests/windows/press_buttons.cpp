// Presses the window's buttons from outside, as automation would: finds the
// running reelwright.exe by its caption, clicks its child Button "Start",
// waits for the log to end with "All Done", clicks "ExitProc" and waits for
// the window to go. Exits 0 when all of that happened, 1 otherwise (and
// says where it stopped).

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>

namespace {

bool WaitFor(const std::function<bool()>& done, int seconds)
{
    for (int waited = 0; waited < seconds * 20; ++waited) {
        if (done()) {
            return true;
        }
        Sleep(50);
    }
    return done();
}

std::wstring LastLogLine(HWND window)
{
    const HWND log = FindWindowExW(window, nullptr, L"ListBox", nullptr);
    const LRESULT count = log == nullptr ? 0 : SendMessageW(log, LB_GETCOUNT, 0, 0);
    if (count <= 0) {
        return {};
    }
    const LRESULT length = SendMessageW(log, LB_GETTEXTLEN, static_cast<WPARAM>(count - 1), 0);
    std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
    SendMessageW(log, LB_GETTEXT, static_cast<WPARAM>(count - 1), reinterpret_cast<LPARAM>(line.data()));
    line.resize(static_cast<std::size_t>(length));
    return line;
}

int Fail(const char* where)
{
    std::fprintf(stderr, "press_buttons: %s\n", where);
    return 1;
}

}  // namespace

int main()
{
    // The window shows once its controls are made and its settings read.
    HWND window = nullptr;
    const auto shown = [&] {
        window = FindWindowW(nullptr, L"SimH Reelwright V1.1a");
        return window != nullptr && IsWindowVisible(window) != 0;
    };
    if (!WaitFor(shown, 60)) {
        return Fail("no window captioned \"SimH Reelwright V1.1a\" shown");
    }
    const HWND start = FindWindowExW(window, nullptr, L"Button", L"Start");
    const HWND exitProc = FindWindowExW(window, nullptr, L"Button", L"ExitProc");
    if (start == nullptr || exitProc == nullptr) {
        return Fail("no child Button \"Start\" or \"ExitProc\"");
    }
    SendMessageW(start, BM_CLICK, 0, 0);
    if (!WaitFor([&] { return LastLogLine(window) == L"All Done" && IsWindowEnabled(start) != 0; }, 120)) {
        return Fail("the run did not end with \"All Done\"");
    }
    SendMessageW(exitProc, BM_CLICK, 0, 0);
    if (!WaitFor([&] { return IsWindow(window) == 0 || IsWindowVisible(window) == 0; }, 60)) {
        return Fail("the window did not close");
    }
    return 0;
}
