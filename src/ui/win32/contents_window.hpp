#pragma once

// The tape contents window as a native Windows window: the volume, a
// report list of the tape's files (sortable by a click on a column), the
// verdict, and the files brought home into a folder, made of the system's
// own controls, each after a label that names it for screen readers. Like
// the Qt window it only paints what the app layer's model gives back;
// reading and extracting go on on a thread of their own.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tape_contents.hpp"
#include "app/window_worker.hpp"

namespace reelwright::win32 {

inline constexpr wchar_t kContentsCaption[] = L"Tape contents";
// The message that wakes the window to run what its worker handed back.
inline constexpr UINT kContentsTaskMessage = WM_APP + 11;

class ContentsWindow {
public:
    ContentsWindow();
    ~ContentsWindow();
    ContentsWindow(const ContentsWindow&) = delete;
    ContentsWindow& operator=(const ContentsWindow&) = delete;

    [[nodiscard]] HWND Handle() const { return m_window; }
    // Reads the tape at `path` and shows it.
    // `kept`: the copy of a tape read only once, when it is judged again.
    void Open(const std::string& path, const std::shared_ptr<const KeptStream>& kept = {});
    // Brings `files` (empty: all) home into `directory`, as the Extract
    // buttons do once a folder is chosen.
    void ExtractInto(const std::string& directory, std::vector<int> files);
    [[nodiscard]] bool Busy() const { return m_worker.Busy(); }
    [[nodiscard]] const TapeContents& Shown() const { return m_contents; }
    // The control with this caption or label.
    [[nodiscard]] HWND ControlNamed(std::string_view name) const;
    // Hands the message to the window's dialog keys (Tab, Escape).
    [[nodiscard]] bool TakeDialogKey(MSG& message);

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    void Build();
    HWND Make(const wchar_t* windowClass, const std::wstring& text, DWORD style, std::string_view name,
              const wchar_t* label = nullptr);
    void LayOut();
    void OnCommand(HWND control, int code);
    void Show(const TapeContents& contents);
    void ChooseTape();
    void Extract(bool selectedOnly);
    void Work(std::function<void()> job, std::function<void()> done);
    void Post(std::function<void()> task);
    void RunTasks();
    void SetBusy(bool busy);
    void SortBy(int column);
    void Log(const std::string& line);
    [[nodiscard]] int Scaled(int pixels) const;

    HWND m_window = nullptr;
    HFONT m_font = nullptr;
    int m_dpi = 96;
    std::vector<std::pair<std::string, HWND>> m_named;  // every control by its name
    HWND m_volume = nullptr;
    HWND m_system = nullptr;
    HWND m_guest = nullptr;
    HWND m_files = nullptr;
    HWND m_verdict = nullptr;
    HWND m_text = nullptr;
    HWND m_lower = nullptr;
    HWND m_progress = nullptr;
    HWND m_log = nullptr;

    TapeContents m_contents;
    std::vector<std::size_t> m_order;  // the rows shown, as indexes into m_contents.Rows
    int m_sortColumn = 0;
    bool m_sortDown = false;
    std::string m_folder;
    // Wakes the window's thread (a posted message) to run what the worker hands back.
    WindowWorker m_worker {[this] { PostMessageW(m_window, kContentsTaskMessage, 0, 0); }};
};

}  // namespace reelwright::win32
