#include "ui/runtime/executor.hpp"

#include <fmt/format.h>

#include "common/thread.hpp"

namespace kestrune::ui {

WorkerPool::WorkerPool(std::size_t quick_threads) {
    if (quick_threads == 0)
        quick_threads = 1;
    for (std::size_t i = 0; i < quick_threads; ++i) {
        pool_.push_back(start_thread(fmt::format("kestrune-pool-{}", i), [this] {
            for (;;) {
                std::function<void()> work;
                {
                    std::unique_lock lock(mutex_);
                    wake_.wait(lock, [&] { return stopping_ || !quick_.empty(); });
                    if (quick_.empty())
                        return;  // stopping, and everything queued has run
                    work = std::move(quick_.front());
                    quick_.pop_front();
                }
                work();
            }
        }));
    }
}

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (auto& t : pool_)
        t.join();
    std::vector<BlockingThread> blocking;
    {
        std::lock_guard lock(mutex_);
        blocking.swap(blocking_);
    }
    for (auto& b : blocking)
        b.thread.join();
}

void WorkerPool::submit_quick(std::function<void()> work) {
    {
        std::lock_guard lock(mutex_);
        quick_.push_back(std::move(work));
    }
    wake_.notify_one();
}

void WorkerPool::submit_blocking(const std::string& name, std::function<void()> work) {
    join_finished_blocking();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread = start_thread(name, [work = std::move(work), finished] {
        struct MarkFinished {
            std::atomic<bool>& flag;
            ~MarkFinished() { flag.store(true); }
        } mark{*finished};
        work();
    });
    std::lock_guard lock(mutex_);
    blocking_.push_back(BlockingThread{std::move(thread), std::move(finished)});
}

// Long sessions start many blocking jobs; joining the finished ones here keeps
// the list short without a reaper thread.
void WorkerPool::join_finished_blocking() {
    std::vector<BlockingThread> done;
    {
        std::lock_guard lock(mutex_);
        for (auto it = blocking_.begin(); it != blocking_.end();) {
            if (it->finished->load()) {
                done.push_back(std::move(*it));
                it = blocking_.erase(it);
            } else {
                ++it;
            }
        }
    }
    for (auto& b : done)
        b.thread.join();
}

}  // namespace kestrune::ui
