/*
 * Lets a run on a worker thread use the window's controls. Calls on the window's thread go
 * straight to the window after anything still queued; from other threads, changes are queued for
 * Drain to carry out on the window's thread, and reads wait in Ask for their answer. One mutex
 * guards the queue, the flags and the answers. Counter values skip the queue and sit in slots
 * where -1 means nothing to show.
 */
#include "app/threaded_controls.hpp"

#include <optional>
#include <string>

namespace reelwright {

// The thread that constructs this object is taken for the window's, so it has to be created there.
ThreadedControls::ThreadedControls(Controls& window, Post post)
    : m_window(window), m_post(std::move(post)), m_windowThread(std::this_thread::get_id())
{
}

// Drops the queued changes and wakes every waiting Ask, which then returns an empty value. Changes
// from a worker after this are ignored.
void ThreadedControls::Close()
{
    {
        const std::lock_guard lock(m_mutex);
        m_closed = true;
        m_queue.clear();
    }
    m_answered.notify_all();
}

void ThreadedControls::Change(std::function<void()> change)
{
    if (OnWindowThread()) {
        Drain();  // what the worker asked for before comes first
        change();
        return;
    }
    bool post = false;
    {
        const std::lock_guard lock(m_mutex);
        if (m_closed) {
            return;
        }
        m_queue.push_back(std::move(change));
        // One drain serves all changes queued before it runs: three in a row post once. Drain
        // clears the flag under the same lock that empties the queue, so a later change posts
        // again.
        post = !m_drainPosted;
        m_drainPosted = true;
    }
    if (post) {
        // Posted after the lock is released, because a post that ran Drain at once would need the
        // same mutex. The task holds a bare this, so the object must outlive it.
        m_post([this] { Drain(); });
    }
}

void ThreadedControls::Drain()
{
    std::vector<std::function<void()>> tasks;
    {
        const std::lock_guard lock(m_mutex);
        // The tasks are swapped out and run without the lock; an answer from Ask locks the mutex
        // itself and would otherwise deadlock.
        tasks.swap(m_queue);
        m_drainPosted = false;
        if (m_closed) {
            return;
        }
    }
    for (const auto& task : tasks) {
        task();
    }
    // Counters come after the tasks, so when a worker clears a counter and then sets 5, the
    // clearing runs first and 5 stays visible.
    for (std::size_t i = 0; i < 2; ++i) {
        const std::int64_t value = m_counters[i].exchange(-1);
        if (value >= 0) {
            m_window.ShowCounter(static_cast<Counter>(i), static_cast<std::uint64_t>(value));
        }
    }
}

template <typename T>
T ThreadedControls::Ask(std::function<T()> question) const
{
    if (OnWindowThread()) {
        return question();
    }
    struct Answer {
        std::optional<T> Value;
    };
    // Shared because Close can release the waiting worker while a drain still holds the question,
    // which then writes its answer after Ask has returned.
    auto answer = std::make_shared<Answer>();
    auto* self = const_cast<ThreadedControls*>(this);  // the queue is the window's, whoever asks
    self->Change([self, answer, question = std::move(question)] {
        T value = question();
        {
            const std::lock_guard lock(self->m_mutex);
            answer->Value = std::move(value);
        }
        self->m_answered.notify_all();
    });
    std::unique_lock lock(m_mutex);
    // If the window is already closed, Change has dropped the question; testing m_closed here
    // keeps the worker from waiting for ever.
    m_answered.wait(lock, [&] { return answer->Value.has_value() || m_closed; });
    return answer->Value.value_or(T {});
}

std::string ThreadedControls::Text(Field field) const
{
    // The question queues behind the worker's earlier changes, so a read after SetText sees the
    // new text.
    return Ask<std::string>([this, field] { return m_window.Text(field); });
}

void ThreadedControls::SetText(Field field, std::string_view text)
{
    // The text is copied, since the caller's view may be gone when the change runs.
    Change([this, field, text = std::string(text)] { m_window.SetText(field, text); });
}

int ThreadedControls::RowCount(Grid grid) const
{
    return Ask<int>([this, grid] { return m_window.RowCount(grid); });
}

std::string ThreadedControls::Row(Grid grid, int row) const
{
    return Ask<std::string>([this, grid, row] { return m_window.Row(grid, row); });
}

void ThreadedControls::SetRow(Grid grid, int row, std::string_view text)
{
    Change([this, grid, row, text = std::string(text)] { m_window.SetRow(grid, row, text); });
}

void ThreadedControls::AppendLog(std::string_view line)
{
    Change([this, line = std::string(line)] { m_window.AppendLog(line); });
}

void ThreadedControls::ClearLog()
{
    Change([this] { m_window.ClearLog(); });
}

void ThreadedControls::ShowCounter(Counter counter, std::uint64_t value)
{
    if (OnWindowThread()) {
        Drain();
        m_window.ShowCounter(counter, value);
        return;
    }
    // Set at every record: only the latest value is shown, once the window
    // gets to it, and it costs the run no more than a store.
    if (m_counters[static_cast<std::size_t>(counter)].exchange(static_cast<std::int64_t>(value)) < 0) {
        Change([] {});  // a drain, which shows it
    }
}

void ThreadedControls::ClearCounter(Counter counter)
{
    if (!OnWindowThread()) {
        m_counters[static_cast<std::size_t>(counter)] = -1;  // a value set before is not to be shown after this
    }
    Change([this, counter] { m_window.ClearCounter(counter); });
}

void ThreadedControls::SetEnabled(Control control, bool enabled)
{
    Change([this, control, enabled] { m_window.SetEnabled(control, enabled); });
}

void ThreadedControls::ShowProgress(std::optional<double> share, std::string_view text)
{
    Change([this, share, text = std::string(text)] { m_window.ShowProgress(share, text); });
}

void ThreadedControls::HideProgress()
{
    Change([this] { m_window.HideProgress(); });
}

void ThreadedControls::ProcessMessages()
{
    // On a worker this does nothing, as the messages belong to the window's thread.
    if (OnWindowThread()) {
        Drain();
        m_window.ProcessMessages();
    }
}

void ThreadedControls::CloseMainWindow()
{
    Change([this] { m_window.CloseMainWindow(); });
}

TapeThere ThreadedControls::AskTapeThere(std::string_view image)
{
    // A question put from a run would hold the run up until it is answered;
    // the window asks before the run begins.
    if (!OnWindowThread()) {
        return TapeThere::Cancel;
    }
    return m_window.AskTapeThere(image);
}

WindowBounds ThreadedControls::Bounds() const
{
    return Ask<WindowBounds>([this] { return m_window.Bounds(); });
}

void ThreadedControls::SetBounds(const WindowBounds& bounds)
{
    Change([this, bounds] { m_window.SetBounds(bounds); });
}

}  // namespace reelwright
