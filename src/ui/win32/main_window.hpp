#pragma once

// The main window as a native Windows program: the controls of the form's
// table (app/form_layout.hpp) made of the system's own controls (Button,
// Edit, Static, ComboBox, SysTreeView32, SysListView32, ListBox,
// msctls_progress32), with their captions as window text so that screen
// readers and automation find them. Like the Qt window it holds no
// behaviour of its own: events go to the app layer's handlers, which reach
// the controls back through the Controls interface; runs go on a worker
// thread and the window only paints and forwards events.

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#include <commctrl.h>
#include <shellapi.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "app/app_session.hpp"
#include "app/controls.hpp"
#include "app/form_layout.hpp"
#include "app/run_host.hpp"
#include "app/threaded_controls.hpp"
#include "platform/clock.hpp"
#include "ui/win32/contents_window.hpp"

namespace reelwright::win32 {

// The window's caption.
inline constexpr wchar_t kCaption[] = L"SimH Reelwright V1.1a";

// Runs the window's jobs on a thread of their own, one at a time; the end
// of each is posted back to the window's thread.
class ThreadRunHost final : public RunHost {
public:
    explicit ThreadRunHost(std::function<void()> postDone) : m_postDone(std::move(postDone)) {}
    ThreadRunHost(const ThreadRunHost&) = delete;
    ThreadRunHost& operator=(const ThreadRunHost&) = delete;
    ~ThreadRunHost() override { Join(); }

    void Run(std::function<void()> job, std::function<void()> done) override;
    // On the window's thread, when the end of a job was posted: waits for
    // the thread and runs what follows the job.
    void Finish();
    void Join();

private:
    std::function<void()> m_postDone;
    std::function<void()> m_done;
    std::thread m_worker;
};

class MainWindow final : public Controls {
public:
    // Creates the window (not shown yet) and runs its creation handler with
    // the settings file at `settingsPath`.
    MainWindow(const std::string& settingsPath, const Clock& clock);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    void Show(int how);
    [[nodiscard]] HWND Handle() const { return m_window; }
    // The control named in the form's table; nullptr for another name.
    [[nodiscard]] HWND ControlNamed(std::string_view name) const;
    [[nodiscard]] AppSession& Session() { return m_session; }
    [[nodiscard]] bool Running() const { return m_session.RunActive; }
    // Whether the window has been closed (its settings saved).
    [[nodiscard]] bool Closed() const { return m_closed; }

    // Opens the tape at `path` in the tape contents window (an empty path:
    // asks which).
    void OpenTape(const std::string& path);
    [[nodiscard]] ContentsWindow* Contents() const { return m_contents.get(); }

    // Hands the message to the window's own dialog keys (Tab between the
    // controls); true when it was taken.
    [[nodiscard]] bool TakeDialogKey(MSG& message);

    // Controls
    [[nodiscard]] std::string Text(Field field) const override;
    void SetText(Field field, std::string_view text) override;
    [[nodiscard]] int RowCount(Grid grid) const override;
    [[nodiscard]] std::string Row(Grid grid, int row) const override;
    void SetRow(Grid grid, int row, std::string_view text) override;
    void AppendLog(std::string_view line) override;
    void ClearLog() override;
    void ShowCounter(Counter counter, std::uint64_t value) override;
    void ClearCounter(Counter counter) override;
    void SetEnabled(Control control, bool enabled) override;
    void ShowProgress(std::optional<double> share, std::string_view text) override;
    void HideProgress() override;
    void ProcessMessages() override;
    void CloseMainWindow() override;
    [[nodiscard]] TapeThere AskTapeThere(std::string_view image) override;
    [[nodiscard]] WindowBounds Bounds() const override;
    void SetBounds(const WindowBounds& bounds) override;

private:
    static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK ChildProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id,
                                           DWORD_PTR data);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnChildMessage(HWND child, UINT message, WPARAM wParam, LPARAM lParam);
    void OnCommand(HWND control, int code);
    LRESULT OnNotify(const NMHDR& header, LPARAM lParam);
    void OnClose();

    void BuildControls();
    [[nodiscard]] HWND MakeControl(const FormControl& control, int id);
    void FillChoices();
    void AddHint(HWND control, const std::wstring& hint);
    void ChangeHint(HWND control, const std::wstring& hint);
    void MakeFont();
    void LayOut();
    [[nodiscard]] int Scaled(int pixels) const;

    // The shell tree: drives, then folders and files, each folder read when
    // it is opened.
    void FillDrives();
    void FillFolder(HTREEITEM item);
    HTREEITEM AddTreeItem(HTREEITEM parent, const std::wstring& label, const std::wstring& path, bool folder);
    void OpenTreeOn(const std::wstring& path);

    void OnDrop(HWND control, HDROP drop);
    void OnStart();
    void UpdateDisplays();
    // Runs the tasks the run's thread handed to this thread.
    void RunTasks();

    [[nodiscard]] HWND FieldControl(Field field) const;
    [[nodiscard]] HWND GridControl(Grid grid) const;

    HWND m_window = nullptr;
    HWND m_hints = nullptr;
    std::wstring m_fileListHint;  // the hint the source list shows now
    HFONT m_font = nullptr;
    int m_dpi = 96;
    // Every control of the form's table, in its order, and the captions of
    // the two choices.
    std::vector<HWND> m_placed;
    std::array<HWND, 3> m_choiceLabels {};  // the labels of the guest, text and framing choices
    std::vector<std::wstring> m_treePaths;  // an item's path, by its lParam

    // Tasks handed over by the run's thread, run on the window's.
    std::mutex m_tasksMutex;
    std::vector<std::function<void()>> m_tasks;

    std::unique_ptr<ContentsWindow> m_contents;
    ThreadedControls m_controls;
    ThreadRunHost m_host;
    AppSession m_session;

    std::vector<std::string> m_pendingLog;
    std::array<std::optional<std::uint64_t>, 2> m_counters;
    bool m_countersChanged = false;
    bool m_closeAfterRun = false;
    bool m_closed = false;
};

}  // namespace reelwright::win32
