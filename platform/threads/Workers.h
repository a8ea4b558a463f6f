#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace platform::threads {

// The number of threads an operation may spread its work over: the processors this process may
// run on, or fewer when the environment variable RAVELIN_THREADS holds a smaller positive number.
std::size_t threadCount();

// Threads that live for one operation and run the tasks handed to them, oldest first. Leaving
// the scope drops the tasks not yet started and waits for the running ones, so a task may refer
// to what the scope holds. With no threads at all a task runs at once, on the caller's thread.
class Workers {
public:
    explicit Workers(std::size_t count);
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;
    ~Workers();

    std::size_t size() const { return threads_.size(); }
    // The future carries the task's exception, if it throws one.
    std::future<void> run(std::function<void()> task);

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::packaged_task<void()>> tasks_;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace platform::threads
