#pragma once

// A window's controls as a run on a worker thread may use them. On the
// window's own thread every call goes straight to the window. From another
// thread, the calls that change the window are queued, in the order they
// were made, and carried out on the window's thread when it gets to them
// (counters keep only their latest value, as they are set at every
// record); the calls that read the window wait for its thread to answer.
// The window never waits for the worker, so the two cannot wait on each
// other; once the window is going (Close), reads answer with nothing and
// changes are dropped.

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "app/controls.hpp"

namespace reelwright {

class ThreadedControls final : public Controls {
public:
    // `post` hands a task to the window's thread, to run there later (in
    // the order handed). Made on the window's thread.
    using Post = std::function<void(std::function<void()>)>;
    ThreadedControls(Controls& window, Post post);

    // The window is going: nothing more reaches it, and no read waits.
    void Close();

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
    // From the worker: nothing to do, the window's thread runs its own events.
    void ProcessMessages() override;
    void CloseMainWindow() override;
    // Only on the window's thread (from another, the answer is Cancel).
    [[nodiscard]] TapeThere AskTapeThere(std::string_view image) override;
    [[nodiscard]] WindowBounds Bounds() const override;
    void SetBounds(const WindowBounds& bounds) override;

private:
    [[nodiscard]] bool OnWindowThread() const { return std::this_thread::get_id() == m_windowThread; }
    // Carries `change` out now on the window's thread, or queues it.
    void Change(std::function<void()> change);
    // Runs what is queued, on the window's thread.
    void Drain();
    // The window's answer to `question`, asked on its own thread.
    template <typename T>
    T Ask(std::function<T()> question) const;

    Controls& m_window;
    Post m_post;
    std::thread::id m_windowThread;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_answered;
    std::vector<std::function<void()>> m_queue;
    bool m_drainPosted = false;
    bool m_closed = false;
    // The latest counter values set from the worker; -1: none waiting.
    std::atomic<std::int64_t> m_counters[2] = {-1, -1};
};

}  // namespace reelwright
