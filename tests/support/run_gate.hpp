#pragma once

// Holds a run's worker thread (as a source on a hung device would hold it)
// at the first file it starts, or at the first event point where HoldWhen
// says so, until the test lets it go: a window test then clicks Stop or
// Abort while the run is surely in the middle of a file, however fast or
// slow the machine.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <variant>

#include "engine/events.hpp"

namespace reelwright::test {

class Gate final : public JobObserver {
public:
    std::function<bool(const Progress&)> HoldWhen;
    bool HoldAtFileStart = false;

    void OnEvent(const JobEvent& event) override
    {
        if (HoldAtFileStart && std::holds_alternative<events::FileStarted>(event)) {
            Hold();
        }
    }
    void OnRecordWritten(const Progress& progress) override { m_last = progress; }
    void OnEventPoint() override
    {
        if (HoldWhen && HoldWhen(m_last)) {
            Hold();
        }
    }
    [[nodiscard]] bool Holding() const { return m_holding; }
    void Release()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_go.notify_all();
    }

private:
    void Hold()
    {
        if (m_held) {
            return;
        }
        m_held = true;
        m_holding = true;
        std::unique_lock lock(m_mutex);
        m_go.wait_for(lock, std::chrono::seconds(60), [this] { return m_released; });
        m_holding = false;
    }

    Progress m_last;
    bool m_held = false;
    std::atomic<bool> m_holding {false};
    std::mutex m_mutex;
    std::condition_variable m_go;
    bool m_released = false;
};

}  // namespace reelwright::test
