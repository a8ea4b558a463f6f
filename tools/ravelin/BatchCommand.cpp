/*
 * Encrypts or decrypts many files at once on a group of worker threads. Batch settles each file's
 * destination and size up front; the workers then claim files through a shared atomic index while
 * the calling thread redraws the progress until all are finished. Each worker turns its byte
 * counts into additions to one common total and reports its own failures. The mutex output_ covers
 * the progress display and the failure texts, while wake_ serves only the condition variable that
 * ends the wait. A file's failure is counted before the file counts as finished, so the exit
 * status can rest on the counters.
 */
#include "tools/ravelin/BatchCommand.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/component/Registry.h"
#include "platform/threads/Workers.h"
#include "tools/common/ExitStatus.h"
#include "tools/common/ProgressDisplay.h"
#include "tools/common/UsageError.h"
#include "tools/ravelin/ClassNames.h"
#include "tools/ravelin/Diagnosis.h"

namespace ravelin::cli {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The longest pause between two redraws; the worker that finishes the last file cuts it short.
constexpr auto kProgressInterval = 100ms;

struct File {
    std::string source, dest;
    std::uint64_t size = 0;
};

// What the workers share: the next file to take, the bytes done, and standard error, which the
// progress display and the failure reports take in turns.
class Batch {
public:
    // The request and the key are kept by reference and must outlive the batch. The request must
    // have an output folder. A file whose size can't be read counts as 0 bytes in the total; it is
    // still processed, and its failure is reported then.
    Batch(const CipherRequest& request, std::string progId, const KeySetting& key)
        : request_(request), progId_(std::move(progId)), key_(key) {
        for (const std::string& source : request.files) {
            std::error_code ec;
            const auto size = fs::file_size(source, ec);
            files_.push_back({source,
                              (fs::path(*request.outputDir) / fs::path(source).filename()).string(),
                              ec ? 0 : size});
            total_ += files_.back().size;
        }
    }

    // jobs must be at least 1, since the thread count is divided by it. With 16 threads and 4 jobs
    // each operation gets 4; with 4 threads and 8 jobs the division gives 0, which is raised to 1.
    int run(unsigned jobs) {
        progress_.setTotal(total_);
        // The operations side by side share the processors: each spreads over its share only,
        // which also keeps the memory of its pieces to its share.
        const std::size_t share = std::max<std::size_t>(1, platform::threads::threadCount() / jobs);
        std::vector<std::jthread> workers;
        for (unsigned i = 0; i < jobs; ++i) {
            workers.emplace_back([this, share] {
                const platform::threads::ThreadLimit limit(share);
                work();
            });
        }
        while (finished_.load() < files_.size()) {
            {
                const std::lock_guard lock(output_);
                progress_.update(done_.load());
            }
            std::unique_lock lock(wake_);
            allDone_.wait_for(lock, kProgressInterval,
                              [this] { return finished_.load() == files_.size(); });
        }
        // Clearing the vector joins the threads, so no worker still touches the display or the
        // counters afterwards.
        workers.clear();
        const std::size_t failed = failed_.load();
        if (failed == 0) {
            progress_.finish();
            return tools::kExitSucceeded;
        }
        progress_.clear();
        std::cerr << "ravelin: " << failed << " of " << files_.size() << " files failed\n";
        return tools::kExitOperationFailed;
    }

private:
    // A worker makes its own object (objects are used on the thread that made them) and takes
    // the next file until none is left.
    void work() {
        std::unique_ptr<CipherOperation> operation;
        platform::ObjectRef target;
        // A worker that can't make its object keeps the reason and still takes files, reporting
        // each as failed. If it left instead, and no other worker took over, finished_ would never
        // reach the number of files and run() would wait forever.
        std::exception_ptr cannotStart;
        std::atomic<std::uint64_t> current{0};  // bytes done of the file in hand
        std::uint64_t currentSize = 0;
        try {
            serveClassesInProcess();
            target = platform::createObject(progId_);
            operation = std::make_unique<CipherOperation>(*target, request_.direction, progId_);
            operation->useKey(key_);
            operation->onProgress([&](int percent) {
                // Only the change since the last event is added to the shared total. For a
                // 1000-byte file going from 20 to 50 percent, now is 500, the exchange returns 200
                // and done_ grows by 300.
                const auto now = tools::bytesAtPercent(currentSize, percent);
                done_ += now - current.exchange(now);
            });
        } catch (...) {
            cannotStart = std::current_exception();
        }
        // The atomic increment hands each index to exactly one worker; one that gets an index past
        // the end stops.
        for (std::size_t i = next_++; i < files_.size(); i = next_++) {
            const File& file = files_[i];
            currentSize = file.size;
            current = 0;
            const bool ok =
                cannotStart ? (report(file, cannotStart), false) : process(*operation, file);
            // Tops the file up to its full size whether it succeeded or not, so the total is
            // reached even with failures: a 1000-byte file that stopped at 900 adds 100 here.
            done_ += file.size - current.exchange(file.size);
            if (!ok) ++failed_;
            if (++finished_ == files_.size()) {
                // Taking wake_ keeps this notification from falling between the waiter's check of
                // finished_ and its going to sleep, where it would be lost until the interval ran
                // out.
                const std::lock_guard lock(wake_);
                allDone_.notify_all();
            }
        }
    }

    // Turns a failure into a report and false, because an exception leaving a thread's function
    // would end the whole process.
    bool process(CipherOperation& operation, const File& file) {
        try {
            checkSourceIsAFile(file.source);
            checkDestIsReplaceable(file.dest);
            if (operation.refusesExistingDest(file.source, file.dest, request_.overwrite)) {
                throw OperationFailed(shownPath(file.dest, false) +
                                      " exists; give --overwrite to replace it");
            }
            operation.run(file.source, file.dest, request_.overwrite);
            return true;
        } catch (const tools::UsageError& e) {
            // What would be a usage error for a single file is here the failure of this file
            // alone, so it is rewrapped and the batch goes on.
            report(file, std::make_exception_ptr(OperationFailed(e.what())));
        } catch (...) {
            report(file, std::current_exception());
        }
        return false;
    }

    // The text is composed before the lock is taken, so other workers and the redraw wait only for
    // the writing. Clearing the progress line first gives the report a line of its own; the next
    // update draws the progress again.
    void report(const File& file, std::exception_ptr failure) {
        const FailedOperation asked{request_.direction, file.source, file.dest, request_.overwrite,
                                    key_.text ? key_.text->size() : 0};
        std::string text;
        try {
            text = failureReport(failure, asked, "ravelin: " + shownPath(file.source, true) + ": ");
        } catch (const std::exception& e) {
            text = "ravelin: " + shownPath(file.source, true) + ": " + e.what() + "\n";
        }
        const std::lock_guard lock(output_);
        progress_.clear();
        std::cerr << text << std::flush;
    }

    const CipherRequest& request_;
    const std::string progId_;
    const KeySetting& key_;
    std::vector<File> files_;
    std::uint64_t total_ = 0;

    std::atomic<std::size_t> next_{0}, finished_{0}, failed_{0};
    std::atomic<std::uint64_t> done_{0};
    std::mutex output_;
    tools::ProgressDisplay progress_ = tools::ProgressDisplay::onStandardErrorApartFrom(nullptr);
    std::mutex wake_;
    std::condition_variable allDone_;
};

}  // namespace

unsigned defaultJobs() {
    cpu_set_t cores;
    if (sched_getaffinity(0, sizeof cores, &cores) == 0) return std::max(1, CPU_COUNT(&cores));
    // hardware_concurrency() may return 0 when it can't tell, hence the lower bound.
    return std::max(1u, std::thread::hardware_concurrency());
}

int runBatch(const CipherRequest& request, const std::string& progId, const KeySetting& key) {
    const unsigned jobs = request.jobs ? request.jobs : defaultJobs();
    Batch batch(request, progId, key);
    // No more workers than files: 8 jobs for 3 files start 3.
    return batch.run(std::min<unsigned>(jobs, static_cast<unsigned>(request.files.size())));
}

}  // namespace ravelin::cli
