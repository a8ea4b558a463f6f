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

// Work items 0..count-1 started in order on this thread (start(k) hands back the future of the
// work it set off) with at most window of them under way, and done(k) run on this thread in
// order, each once work k has finished. A failed work item throws from here, after the items
// before it were done; those under way are waited for by whoever owns them (their Workers).
template <class Start, class Done>
void runInOrder(std::size_t count, std::size_t window, Start&& start, Done&& done) {
    std::deque<std::future<void>> underWay;
    std::size_t finished = 0;
    for (std::size_t k = 0; k < count; ++k) {
        underWay.push_back(start(k));
        while (underWay.size() >= window || (k + 1 == count && !underWay.empty())) {
            underWay.front().get();
            underWay.pop_front();
            done(finished++);
        }
    }
}

}  // namespace platform::threads
