// Runs the jobs of tasks off the UI thread and posts each job's message to
// the queue. Usable without a window (tests drive it headlessly).
#pragma once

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

// Threads that take queued work in arrival order. They start as work
// arrives, up to `max_threads`, and then stay; past that, work waits in the
// queue, so a burst of jobs never becomes a burst of threads. The destructor
// lets the threads finish everything queued, then joins them.
class WorkerLane {
  public:
    // `name` names the threads; with `name_by_job` a thread takes the name of
    // the job it runs (for the log), as a thread of its own would have.
    WorkerLane(std::string name, std::size_t max_threads, bool name_by_job);
    ~WorkerLane();
    WorkerLane(const WorkerLane&) = delete;
    WorkerLane& operator=(const WorkerLane&) = delete;

    void submit(std::string job_name, std::function<void()> work);
    std::size_t threads() const;

  private:
    struct Work {
        std::string name;
        std::function<void()> run;
    };
    void serve();

    const std::string name_;
    const std::size_t max_threads_;
    const bool name_by_job_;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<Work> queue_;
    std::size_t idle_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// The three lanes behind the executor, one per JobKind. Quick work never
// waits behind a network call, and a sign-in or a launch never waits behind
// a friend list's thousands of lookups.
struct LaneSizes {
    std::size_t quick = 4;
    std::size_t blocking = 16;
    std::size_t background = 8;
};

class WorkerPool {
  public:
    explicit WorkerPool(LaneSizes sizes = {});

    void submit(JobKind kind, std::string job_name, std::function<void()> work);
    // Threads started so far in all lanes.
    std::size_t threads() const;

  private:
    WorkerLane quick_;
    WorkerLane blocking_;
    WorkerLane background_;
};

template <class Msg>
class Executor {
  public:
    explicit Executor(std::shared_ptr<MessageQueue<Msg>> queue, std::size_t quick_threads = 4)
        : Executor(std::move(queue), LaneSizes{quick_threads}) {}
    Executor(std::shared_ptr<MessageQueue<Msg>> queue, LaneSizes sizes) : queue_(std::move(queue)), pool_(sizes) {}

    // Starts the task's jobs, delivers its ready messages and hands back the
    // runtime actions, which only the UI thread may perform.
    std::vector<Action<Msg>> spawn(Task<Msg> task) {
        for (auto& message : task.take_ready())
            queue_->push(std::move(message));
        for (auto& job : task.take_jobs()) {
            const JobKind kind = job.kind;
            std::string name = job.name;
            pool_.submit(kind, std::move(name), [queue = queue_, job = std::move(job)] { queue->push(job.run()); });
        }
        return task.take_actions();
    }

    MessageQueue<Msg>& queue() { return *queue_; }
    std::size_t threads() const { return pool_.threads(); }

  private:
    std::shared_ptr<MessageQueue<Msg>> queue_;
    WorkerPool pool_;
};

}  // namespace kestrune::ui
