#include "app/window_worker.hpp"

namespace reelwright {

void WindowWorker::Run(std::function<void()> job, std::function<void()> done)
{
    Finish();
    m_stopAsked = false;
    m_thread = std::thread([this, job = std::move(job), done = std::move(done)]() mutable {
        job();
        Post([this, done = std::move(done)] {
            if (m_thread.joinable()) {
                m_thread.join();
            }
            done();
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

void WindowWorker::RunPosted()
{
    std::vector<std::function<void()>> tasks;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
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
