#include "common/owned_write.hpp"

#include <condition_variable>
#include <mutex>

namespace kestrune {

namespace {

struct Writes {
    std::mutex mutex;
    std::condition_variable idle;
    int holding_threads = 0;
    bool ending = false;
};

// Never destroyed: a thread may still release its hold while the process ends.
Writes& writes() {
    static auto* instance = new Writes;
    return *instance;
}

// Holds of this thread: only the outermost counts in holding_threads.
thread_local int held_here = 0;

}  // namespace

OwnedWrite::OwnedWrite() : held_(false) {
    if (held_here > 0) {
        ++held_here;
        held_ = true;
        return;
    }
    std::lock_guard lock(writes().mutex);
    if (writes().ending)
        return;
    ++writes().holding_threads;
    held_here = 1;
    held_ = true;
}

OwnedWrite::~OwnedWrite() {
    if (!held_ || --held_here > 0)
        return;
    {
        std::lock_guard lock(writes().mutex);
        --writes().holding_threads;
    }
    writes().idle.notify_all();
}

bool finish_owned_writes(std::chrono::milliseconds limit) {
    std::unique_lock lock(writes().mutex);
    writes().ending = true;
    // A thread that ends the process inside its own write waits for the others only.
    const int own = held_here > 0 ? 1 : 0;
    return writes().idle.wait_for(lock, limit, [&] { return writes().holding_threads <= own; });
}

}  // namespace kestrune
