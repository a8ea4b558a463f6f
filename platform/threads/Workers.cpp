/*
 * Runs queued tasks on a fixed set of threads. run pairs each task with a future and queues it
 * under mutex_; a thread woken through wake_ takes the oldest and runs it outside the lock. The
 * destructor empties the queue as it sets stopping_, so each thread leaves once its current task
 * ends, and then joins them all.
 */
#include "platform/threads/Workers.h"

#include <sched.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>

namespace platform::threads {

std::size_t threadCount() {
    cpu_set_t set;
    CPU_ZERO(&set);
    std::size_t count = ::sched_getaffinity(0, sizeof set, &set) == 0
                            ? static_cast<std::size_t>(CPU_COUNT(&set))
                            : std::thread::hardware_concurrency();
    count = std::max<std::size_t>(count, 1);
    if (const char* limit = std::getenv("RAVELIN_THREADS")) {
        std::size_t n = 0;
        const char* end = limit + std::strlen(limit);
        // The whole value must be digits: "4" can lower the count, while "4x", "0" and an empty
        // value leave it alone.
        if (std::from_chars(limit, end, n).ptr == end && n > 0) count = std::min(count, n);
    }
    return count;
}

Workers::Workers(std::size_t count) {
    threads_.reserve(count);
    for (std::size_t i = 0; i < count; ++i) threads_.emplace_back([this] { work(); });
}

Workers::~Workers() {
    {
        const std::lock_guard lock(mutex_);
        stopping_ = true;
        // Destroying a packaged task that never ran makes its future report a broken promise, so
        // nobody waits on it forever.
        tasks_.clear();
    }
    wake_.notify_all();
    for (auto& t : threads_) t.join();
}

std::future<void> Workers::run(std::function<void()> task) {
    std::packaged_task<void()> packaged(std::move(task));
    std::future<void> done = packaged.get_future();
    if (threads_.empty()) {
        packaged();
        return done;
    }
    {
        const std::lock_guard lock(mutex_);
        tasks_.push_back(std::move(packaged));
    }
    wake_.notify_one();
    return done;
}

void Workers::work() {
    for (;;) {
        std::packaged_task<void()> task;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
            if (tasks_.empty()) return;
            task = std::move(tasks_.front());
            tasks_.pop_front();
        }
        task();
    }
}

}  // namespace platform::threads
