#include "app/threaded_controls.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <string>
#include <thread>

#include "app/memory_controls.hpp"
#include "app/window_worker.hpp"

namespace reelwright {
namespace {

// The window's thread as a test runs it: tasks posted to it wait in a queue
// until the test pumps them, on the thread that made the controls.
class WindowThread {
public:
    ThreadedControls::Post Poster()
    {
        return [this](std::function<void()> task) {
            const std::lock_guard lock(m_mutex);
            m_tasks.push_back(std::move(task));
            m_posted.notify_all();
        };
    }

    // Runs what is posted until `done` holds and nothing is left.
    void PumpUntil(const std::function<bool()>& done)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < deadline) {
            std::function<void()> task;
            {
                std::unique_lock lock(m_mutex);
                m_posted.wait_for(lock, std::chrono::milliseconds(5), [this] { return !m_tasks.empty(); });
                if (m_tasks.empty()) {
                    if (done()) {
                        return;
                    }
                    continue;
                }
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
        }
        ADD_FAILURE() << "the worker did not finish";
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_posted;
    std::deque<std::function<void()>> m_tasks;
};

class ThreadedControlsTest : public ::testing::Test {
protected:
    MemoryControls window;
    WindowThread windowThread;
    ThreadedControls controls {window, windowThread.Poster()};
};

TEST_F(ThreadedControlsTest, ChangesFromAWorkerArriveInOrderAndCountersAtTheirLatest)
{
    constexpr int kLines = 5000;
    std::atomic<bool> finished = false;
    std::thread worker([&] {
        controls.SetEnabled(Control::Start, false);
        for (int i = 1; i <= kLines; ++i) {
            controls.AppendLog("line " + std::to_string(i));
            controls.ShowCounter(Counter::BlkNoWnd, static_cast<std::uint64_t>(i));
            controls.ShowCounter(Counter::FileNoWnd, static_cast<std::uint64_t>(i));
        }
        controls.ClearCounter(Counter::FileNoWnd);  // after its last value: it stays empty
        controls.SetText(Field::TapeVolSer, "WORKER");
        controls.SetEnabled(Control::Start, true);
        finished = true;
    });
    windowThread.PumpUntil([&] { return finished.load(); });
    worker.join();
    windowThread.PumpUntil([] { return true; });

    ASSERT_EQ(window.LogLines().size(), static_cast<std::size_t>(kLines));
    for (int i = 0; i < kLines; ++i) {
        ASSERT_EQ(window.LogLines()[static_cast<std::size_t>(i)], "line " + std::to_string(i + 1));
    }
    EXPECT_EQ(window.CounterValue(Counter::BlkNoWnd), std::optional<std::uint64_t> {kLines});
    EXPECT_EQ(window.CounterValue(Counter::FileNoWnd), std::nullopt);
    EXPECT_EQ(window.Text(Field::TapeVolSer), "WORKER");
    EXPECT_TRUE(window.IsEnabled(Control::Start));
}

TEST_F(ThreadedControlsTest, AWorkerReadsTheWindowThroughItsThread)
{
    window.SetText(Field::OwnerName, "OWNER");
    window.SetRow(Grid::FileList, 2, "/src/*.*");
    window.SetBounds({10, 20, 756, 543});
    std::atomic<bool> finished = false;
    std::string owner;
    std::string row;
    int rows = 0;
    WindowBounds bounds;
    std::thread worker([&] {
        controls.AppendLog("before the question");
        owner = controls.Text(Field::OwnerName);
        row = controls.Row(Grid::FileList, 2);
        rows = controls.RowCount(Grid::FileList);
        bounds = controls.Bounds();
        finished = true;
    });
    windowThread.PumpUntil([&] { return finished.load(); });
    worker.join();
    EXPECT_EQ(owner, "OWNER");
    EXPECT_EQ(row, "/src/*.*");
    EXPECT_EQ(rows, window.RowCount(Grid::FileList));
    EXPECT_EQ(bounds, (WindowBounds {10, 20, 756, 543}));
    EXPECT_EQ(window.LogLines(), std::vector<std::string> {"before the question"});
}

TEST_F(ThreadedControlsTest, OnTheWindowsThreadCallsGoStraightThroughAfterWhatWasQueued)
{
    std::thread worker([&] { controls.AppendLog("from the worker"); });
    worker.join();
    EXPECT_TRUE(window.LogLines().empty());  // queued until the window's thread gets to it
    controls.AppendLog("from the window");
    EXPECT_EQ(window.LogLines(), (std::vector<std::string> {"from the worker", "from the window"}));
    // A read on the window's own thread is answered at once, with what the window holds.
    window.SetText(Field::TapeVolSer, "ONTHRD");
    EXPECT_EQ(controls.Text(Field::TapeVolSer), "ONTHRD");
}

TEST_F(ThreadedControlsTest, ClosingReleasesAWaitingReaderAndDropsLaterChanges)
{
    window.SetText(Field::OwnerName, "OWNER");
    std::promise<std::string> answer;
    std::future<std::string> answered = answer.get_future();
    std::thread worker([&] {
        answer.set_value(controls.Text(Field::OwnerName));  // the window's thread never answers
        controls.AppendLog("after the window went");
    });
    // The question is waiting: nothing pumps it.
    EXPECT_EQ(answered.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    controls.Close();
    ASSERT_EQ(answered.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(answered.get(), "");
    worker.join();
    windowThread.PumpUntil([] { return true; });
    EXPECT_TRUE(window.LogLines().empty());
}

// What a window is asked while its worker is busy (another tape to open)
// waits for the job in hand and runs, in turn, after its end; a task that
// starts a job of its own holds the rest until that one ends too.
TEST(WindowWorker, WhatWaitsForTheJobRunsAfterItInTurn)
{
    std::atomic<int> wakes {0};
    WindowWorker worker([&wakes] { ++wakes; });
    std::vector<std::string> order;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    // The window's thread: runs what the worker posted until it is idle.
    const auto pump = [&] {
        for (int i = 0; i < 2000 && (worker.Busy() || wakes.load() > 0); ++i) {
            wakes = 0;
            worker.RunPosted();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    };
    worker.Run([released] { released.wait(); }, [&order] { order.push_back("first done"); });
    ASSERT_TRUE(worker.Busy());
    worker.AfterJob([&] {
        order.push_back("second tape");
        worker.Run([] {}, [&order] { order.push_back("second done"); });
    });
    worker.AfterJob([&order] { order.push_back("third tape"); });
    EXPECT_TRUE(order.empty());  // nothing runs while the job is in hand
    release.set_value();
    pump();
    EXPECT_EQ(order, (std::vector<std::string> {"first done", "second tape", "second done", "third tape"}));
    EXPECT_FALSE(worker.Busy());

    // With no job in hand, at once.
    worker.AfterJob([&order] { order.push_back("now"); });
    EXPECT_EQ(order.back(), "now");
}

}  // namespace
}  // namespace reelwright
