/*
 * Runs submitted work on three lanes of threads that start as work arrives, picking the lane by
 * job kind. Each lane keeps one mutex-guarded deque. Submit queues work, then either wakes an idle
 * thread or starts a new one up to the lane's cap. Serve loops take work in arrival order until
 * the destructor stops the lane and the queue is empty.
 */
#include "ui/runtime/executor.hpp"

#include <fmt/format.h>

#include "common/thread.hpp"

namespace kestrune::ui {

WorkerLane::WorkerLane(std::string name, std::size_t max_threads, bool name_by_job)
    : name_(std::move(name)), max_threads_(max_threads == 0 ? 1 : max_threads), name_by_job_(name_by_job) {}

WorkerLane::~WorkerLane() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // No submit can come any more: the owner is being destroyed.
    for (auto& t : threads_)
        t.join();
}

void WorkerLane::submit(std::string job_name, std::function<void()> work) {
    std::lock_guard lock(mutex_);
    queue_.push_back(Work{std::move(job_name), std::move(work)});
    // An idle thread for every piece of queued work: one of them takes it.
    // Otherwise a new thread, while the lane may still grow.
    if (idle_ >= queue_.size()) {
        // Example: after the push, two idle threads with three queued items is too few, so a
        // thread starts if below the cap; otherwise the work waits.
        wake_.notify_one();
    } else if (threads_.size() < max_threads_) {
        // Threads are named by lane and index, e.g. "kestrune-pool-0".
        threads_.push_back(start_thread(fmt::format("{}-{}", name_, threads_.size()), [this] { serve(); }));
    }
}

std::size_t WorkerLane::threads() const {
    std::lock_guard lock(mutex_);
    return threads_.size();
}

void WorkerLane::serve() {
    for (;;) {
        Work work;
        {
            std::unique_lock lock(mutex_);
            // Submit reads idle_ to choose between waking a thread and starting one.
            ++idle_;
            wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --idle_;
            // After stopping, threads keep taking work until the queue is empty, so everything
            // queued runs before the joins return.
            if (queue_.empty())
                return;  // stopping, and everything queued has run
            work = std::move(queue_.front());
            queue_.pop_front();
        }
        if (name_by_job_)
            set_current_thread_name(work.name);
        // The work runs outside the lock, so other threads can submit or take work meanwhile.
        work.run();
    }
}

WorkerPool::WorkerPool(LaneSizes sizes)
    : quick_("kestrune-pool", sizes.quick, false),
      blocking_("kestrune-blocking", sizes.blocking, true),
      background_("kestrune-background", sizes.background, true) {}

void WorkerPool::submit(JobKind kind, std::string job_name, std::function<void()> work) {
    switch (kind) {
        case JobKind::Quick:
            quick_.submit(std::move(job_name), std::move(work));
            return;
        case JobKind::Blocking:
            blocking_.submit(std::move(job_name), std::move(work));
            return;
        case JobKind::Background:
            background_.submit(std::move(job_name), std::move(work));
            return;
    }
}

std::size_t WorkerPool::threads() const {
    return quick_.threads() + blocking_.threads() + background_.threads();
}

}  // namespace kestrune::ui
