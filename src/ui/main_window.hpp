#pragma once

// The main window: every control of the tool at its place from the form's
// table (app/form_layout.hpp). It holds no
// behaviour of its own: events are forwarded to the handlers of the app
// layer, which reach the widgets back through the Controls interface.

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <array>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/clock.hpp"
#include "app/app_session.hpp"
#include "app/controls.hpp"
#include "app/form_layout.hpp"
#include "app/run_host.hpp"
#include "app/threaded_controls.hpp"

class QComboBox;
class QFileSystemModel;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QTreeView;

namespace reelwright {

class LogView;
class ContentsWindow;

// Runs a window's jobs on a thread of their own, one at a time; the end of
// each is handed back to the window's thread.
class WorkerRunHost final : public RunHost {
public:
    explicit WorkerRunHost(QObject& window) : m_window(window) {}
    WorkerRunHost(const WorkerRunHost&) = delete;
    WorkerRunHost& operator=(const WorkerRunHost&) = delete;
    ~WorkerRunHost() override { Join(); }

    void Run(std::function<void()> job, std::function<void()> done) override;
    // Waits for the job in hand, if there is one, to finish.
    void Join();

private:
    QObject& m_window;
    std::thread m_worker;
};

class MainWindow final : public QWidget, public Controls {
    Q_OBJECT

public:
    // Runs the window's creation handler with the settings file at `settingsPath`.
    MainWindow(const std::string& settingsPath, const Clock& clock, QWidget* parent = nullptr);
    ~MainWindow() override;

    [[nodiscard]] AppSession& Session() { return m_session; }
    // Whether a run is going on (it goes on beside the window's thread).
    [[nodiscard]] bool Running() const { return m_session.RunActive; }
    // Opens the tape at `path` in the tape contents window.
    void OpenTape(const std::string& path);
    [[nodiscard]] ContentsWindow* Contents() const { return m_contents.get(); }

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

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    [[nodiscard]] QWidget* MakeControl(const FormControl& control);
    [[nodiscard]] QTreeView* MakeTree();
    void OpenTreeOnHome();
    void FillChoices();
    void ConnectEvents();
    void OnFocusChanged(QWidget* old, QWidget* now);
    void OnStart();
    // Brings the log and the counters up to date with what the run reported.
    void UpdateDisplays();

    [[nodiscard]] QLineEdit* FieldWidget(Field field) const;
    [[nodiscard]] QComboBox* ChoiceWidget(Field field) const;
    [[nodiscard]] QTableWidget* GridWidget(Grid grid) const;

    // Every control of the form's table, in its order.
    std::vector<QWidget*> m_placed;
    QPushButton* m_start = nullptr;
    QTreeView* m_getObject = nullptr;
    QFileSystemModel* m_fileSystem = nullptr;
    QTableWidget* m_fileList = nullptr;
    QPushButton* m_clearFileList = nullptr;
    QPushButton* m_initializeTape = nullptr;
    LogView* m_memo = nullptr;
    QLineEdit* m_destination = nullptr;
    QLineEdit* m_tapeVolSer = nullptr;
    QLineEdit* m_ownerName = nullptr;
    QLineEdit* m_lreclWnd = nullptr;
    QLineEdit* m_blkSizeWnd = nullptr;
    QComboBox* m_guestWnd = nullptr;
    QComboBox* m_textWnd = nullptr;
    QComboBox* m_framingWnd = nullptr;
    QPushButton* m_openTape = nullptr;
    QPushButton* m_showTape = nullptr;
    std::unique_ptr<ContentsWindow> m_contents;
    QTableWidget* m_extLst = nullptr;
    QPushButton* m_clrExtLst = nullptr;
    QPushButton* m_stop = nullptr;
    QLineEdit* m_fileNoWnd = nullptr;
    QLineEdit* m_blkNoWnd = nullptr;
    QPushButton* m_exitProc = nullptr;
    QPushButton* m_abort = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QLabel* m_progressLine = nullptr;

    // The controls as the run's thread reaches them; the session sees the
    // window through them, and its runs are done on a thread of their own.
    ThreadedControls m_controls;
    WorkerRunHost m_host;
    AppSession m_session;
    // Refreshes the log and counters a few times a second during a run.
    QTimer m_refresh;

    // What the run has reported and the window not yet shown: lines are
    // shown in batches and counters at their latest value, so a run of
    // small records is not slowed down by drawing every one of them.
    std::vector<std::string> m_pendingLog;
    std::array<std::optional<std::uint64_t>, 2> m_counters {};
    bool m_countersChanged = false;

    bool m_closeAfterRun = false;
    bool m_closed = false;
};

}  // namespace reelwright
