#pragma once

// A window's work beside its thread, one job at a time: the job runs on a
// thread of its own, and what it hands back (progress, lines, its end) is
// queued and run on the window's thread when the window is woken to run it.
// The window only wakes: `wake` is called from the worker's thread and must
// ask the window's thread to call RunPosted (a queued call, a posted message).

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace reelwright {

class WindowWorker {
public:
    explicit WindowWorker(std::function<void()> wake) : m_wake(std::move(wake)) {}
    WindowWorker(const WindowWorker&) = delete;
    WindowWorker& operator=(const WindowWorker&) = delete;
    // Asks the job in hand to stop and waits for it.
    ~WindowWorker() { Finish(); }

    // Runs `job` on the worker's thread, then `done` on the window's.
    void Run(std::function<void()> job, std::function<void()> done);
    // Hands `task` to the window's thread (from any thread).
    void Post(std::function<void()> task);
    // On the window's thread: runs `task` there once the job in hand has
    // ended (after its `done`), or at once when there is none. What the
    // window was asked while busy (another tape to open) is so taken in
    // turn, never dropped.
    void AfterJob(std::function<void()> task);
    // On the window's thread: runs what was handed to it.
    void RunPosted();
    // Asks the job in hand to stop, and waits for it.
    void Finish();

    [[nodiscard]] bool Busy() const { return m_thread.joinable(); }
    void Stop() { m_stopAsked = true; }
    // Whether the job in hand was asked to stop (asked by the job itself).
    [[nodiscard]] bool StopAsked() const { return m_stopAsked.load(); }

private:
    std::function<void()> m_wake;
    std::thread m_thread;
    std::atomic<bool> m_stopAsked {false};
    std::mutex m_mutex;
    std::vector<std::function<void()>> m_posted;
    std::vector<std::function<void()>> m_afterJob;  // the window's thread's only
};

}  // namespace reelwright
