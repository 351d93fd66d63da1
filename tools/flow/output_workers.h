// The threads that write a run's pictures and files: jobs start in the order they are queued, a few
// at a time, while the main thread goes on with the next frame. The first error a job throws stops
// the work: jobs not yet started are dropped, and check() hands the error to the main thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace dravix::flow {

class OutputWorkers {
  public:
    // `threads` workers (at least one); submit() waits while `queued` jobs wait to start.
    OutputWorkers(std::size_t threads, std::size_t queued);
    // Drops the jobs not started and waits for those running.
    ~OutputWorkers();
    OutputWorkers(const OutputWorkers&) = delete;
    OutputWorkers& operator=(const OutputWorkers&) = delete;

    void submit(std::function<void()> job);
    // Waits until every job queued has run (or been dropped after an error).
    void drain();
    // Rethrows the first error of a job, once.
    void check();

  private:
    void work();

    std::size_t limit_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>> jobs_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    bool failed_ = false;
    std::exception_ptr error_;
    std::vector<std::thread> threads_;
};

} // namespace dravix::flow
