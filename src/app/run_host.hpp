#pragma once

// Where a run's work is done: on the caller's thread (the tests and the
// in-memory window, for which a run is one call), or on a thread of its own
// beside a window's (the desktop windows, which stay responsive meanwhile).

#include <functional>

namespace reelwright {

class RunHost {
public:
    virtual ~RunHost() = default;
    // Does `job`, then `done` on the window's thread.
    virtual void Run(std::function<void()> job, std::function<void()> done) = 0;
};

// The job and its end at once, on the caller's thread.
class InlineRunHost final : public RunHost {
public:
    void Run(std::function<void()> job, std::function<void()> done) override
    {
        job();
        done();
    }
};

}  // namespace reelwright
