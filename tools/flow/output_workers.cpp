/*
 * Runs queued jobs on a fixed set of threads. submit() puts a job in jobs_, a worker in work()
 * takes it out and runs it without the lock, and one condition variable wakes workers, submit()
 * and drain(), each waiting on its own condition. The queue, the count of running jobs and the
 * error are guarded by mutex_. A caller that must know of errors calls drain() and then check().
 */
#include "output_workers.h"

#include <utility>

namespace dravix::flow {

// A limit of 0 would leave submit() waiting for ever, as no queue is shorter than that.
OutputWorkers::OutputWorkers(std::size_t threads, std::size_t queued) : limit_(queued == 0 ? 1 : queued) {
    for (std::size_t i = 0; i < (threads == 0 ? 1 : threads); ++i) {
        threads_.emplace_back([this] { work(); });
    }
}

OutputWorkers::~OutputWorkers() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        jobs_.clear();
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) {
        thread.join();
    }
}

void OutputWorkers::work() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            // An empty queue here means stopping_ is set, as the wait ends for no other reason.
            if (jobs_.empty()) {
                return;
            }
            job = std::move(jobs_.front());
            jobs_.pop_front();
            // Counted under the same lock that takes the job out, so drain() cannot find an empty
            // queue and no running job in between.
            ++running_;
        }
        changed_.notify_all();
        std::exception_ptr error;
        try {
            job();
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            --running_;
            if (error && !failed_) {
                failed_ = true;
                error_ = error;
                // The work stops at the first error: what has not started is not done.
                jobs_.clear();
            }
        }
        changed_.notify_all();
    }
}

void OutputWorkers::submit(std::function<void()> job) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.size() < limit_ || failed_; });
    // failed_ is never reset: after check() has taken the error, further jobs are still dropped.
    if (failed_) {
        return; // check() tells the caller
    }
    jobs_.push_back(std::move(job));
    lock.unlock();
    changed_.notify_all();
}

void OutputWorkers::drain() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return jobs_.empty() && running_ == 0; });
}

void OutputWorkers::check() {
    std::exception_ptr error;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        error = std::exchange(error_, nullptr);
    }
    if (error) {
        std::rethrow_exception(error);
    }
}

} // namespace dravix::flow
