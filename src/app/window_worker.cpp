/*
 * Runs one job at a time on a thread of its own and brings its results back through a queue under
 * m_mutex. The job's thread ends by posting its own completion. RunPosted, on the window's thread,
 * then joins it, calls `done` and goes through what AfterJob kept back.
 */
#include "app/window_worker.hpp"

namespace reelwright {

void WindowWorker::Run(std::function<void()> job, std::function<void()> done)
{
    Finish();
    m_stopAsked = false;
    m_thread = std::thread([this, job = std::move(job), done = std::move(done)]() mutable {
        job();
        Post([this, done = std::move(done)] {
            // Joined before `done`, so Busy is already false and `done` may start the next job.
            if (m_thread.joinable()) {
                m_thread.join();
            }
            done();
            // What waited for the job, in turn (a task may start a job of
            // its own: the rest wait for that one).
            while (!m_afterJob.empty() && !Busy()) {
                const std::function<void()> task = std::move(m_afterJob.front());
                m_afterJob.erase(m_afterJob.begin());
                task();
            }
        });
    });
}

void WindowWorker::Post(std::function<void()> task)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_posted.push_back(std::move(task));
    }
    m_wake();
}

void WindowWorker::AfterJob(std::function<void()> task)
{
    if (!Busy()) {
        task();
        return;
    }
    m_afterJob.push_back(std::move(task));
}

void WindowWorker::RunPosted()
{
    std::vector<std::function<void()>> tasks;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        // Swapped out so the tasks run without the lock: one may call Post itself.
        tasks.swap(m_posted);
    }
    for (const std::function<void()>& task : tasks) {
        task();
    }
}

void WindowWorker::Finish()
{
    m_stopAsked = true;
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace reelwright
