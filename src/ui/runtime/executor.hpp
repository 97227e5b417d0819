// Runs the jobs of tasks off the UI thread and posts each job's message to
// the queue. Usable without a window (tests drive it headlessly).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ui/runtime/message_queue.hpp"
#include "ui/runtime/task.hpp"

namespace kestrune::ui {

// Threads behind the executor: a fixed pool for quick work and one named
// thread per blocking job. The destructor waits for all of them, so nothing
// outlives what the work captured.
class WorkerPool {
  public:
    explicit WorkerPool(std::size_t quick_threads = 4);
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    void submit_quick(std::function<void()> work);
    void submit_blocking(const std::string& name, std::function<void()> work);

  private:
    struct BlockingThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    void join_finished_blocking();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> quick_;
    bool stopping_ = false;
    std::vector<std::thread> pool_;
    std::vector<BlockingThread> blocking_;
};

template <class Msg>
class Executor {
  public:
    explicit Executor(std::shared_ptr<MessageQueue<Msg>> queue, std::size_t quick_threads = 4)
        : queue_(std::move(queue)), pool_(quick_threads) {}

    // Starts the task's jobs, delivers its ready messages and hands back the
    // runtime actions, which only the UI thread may perform.
    std::vector<Action<Msg>> spawn(Task<Msg> task) {
        for (auto& message : task.take_ready())
            queue_->push(std::move(message));
        for (auto& job : task.take_jobs()) {
            auto run = [queue = queue_, job = std::move(job)] { queue->push(job.run()); };
            if (job.kind == JobKind::Blocking)
                pool_.submit_blocking(job.name, std::move(run));
            else
                pool_.submit_quick(std::move(run));
        }
        return task.take_actions();
    }

    MessageQueue<Msg>& queue() { return *queue_; }

  private:
    std::shared_ptr<MessageQueue<Msg>> queue_;
    WorkerPool pool_;
};

}  // namespace kestrune::ui
