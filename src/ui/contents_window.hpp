#pragma once

// The tape contents window: a tape opened to see what it holds (the volume
// and a sortable table of its files), whether it is sound (verify's
// verdict, by a guest's rules when one is chosen), and to bring its files
// home (all or those selected) into a folder. Reading and extracting go on
// beside the window's thread, with progress and Stop; the window paints
// what the app layer's model gives back.

#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/tape_contents.hpp"
#include "app/window_worker.hpp"

class QCheckBox;
class QComboBox;
class QLabel;
class QListWidget;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QVBoxLayout;

namespace reelwright {

class ContentsWindow final : public QWidget {
    Q_OBJECT

public:
    explicit ContentsWindow(QWidget* parent = nullptr);
    ~ContentsWindow() override;
    ContentsWindow(const ContentsWindow&) = delete;
    ContentsWindow& operator=(const ContentsWindow&) = delete;

    // Reads the tape at `path` and shows it.
    // `kept`: the copy of a tape read only once, when it is judged again.
    void Open(const std::string& path, const std::shared_ptr<const KeptStream>& kept = {});
    // Whether a reading or an extraction is going on.
    [[nodiscard]] bool Busy() const { return m_worker.Busy(); }
    // Brings `files` (empty: all) home into `directory`, as the Extract
    // buttons do once a folder is chosen.
    void ExtractInto(const std::string& directory, std::vector<int> files);
    // What the window shows, for its tests.
    [[nodiscard]] const TapeContents& Shown() const { return m_contents; }

signals:
    // A reading or an extraction has ended (for tests that wait on it).
    void WorkEnded();

private slots:
    // Runs the tasks the worker handed to the window's thread.
    void RunTasks();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void Build();
    // The buttons, the choices for extraction, the progress bar and the log.
    void BuildActions(QVBoxLayout& layout);
    void ChooseTape();
    void Show(const TapeContents& contents);
    // Asks for a folder, then brings home all files or those selected.
    void Extract(bool selectedOnly);
    [[nodiscard]] std::vector<int> SelectedFiles() const;
    // Runs `job` beside the window's thread; `done` runs on it afterwards.
    void Work(std::function<void()> job, std::function<void()> done);
    void SetBusy(bool busy);
    // Hands `task` to the window's thread.
    void Post(std::function<void()> task);

    QLabel* m_volume = nullptr;
    QLabel* m_system = nullptr;
    QComboBox* m_guest = nullptr;
    QTableWidget* m_files = nullptr;
    QListWidget* m_verdict = nullptr;
    QPushButton* m_open = nullptr;
    QPushButton* m_extractAll = nullptr;
    QPushButton* m_extractSelected = nullptr;
    QComboBox* m_text = nullptr;
    QCheckBox* m_lower = nullptr;
    QPushButton* m_stop = nullptr;
    QPushButton* m_openFolder = nullptr;
    QPushButton* m_close = nullptr;
    QProgressBar* m_progress = nullptr;
    QPlainTextEdit* m_log = nullptr;

    TapeContents m_contents;
    std::string m_folder;  // where files last came home
    // Wakes the window's thread to run what the worker hands back.
    WindowWorker m_worker {[this] { QMetaObject::invokeMethod(this, "RunTasks", Qt::QueuedConnection); }};
};

}  // namespace reelwright
