/*
 * Keeps workers asleep between jobs and wakes them by raising a generation number under the mutex.
 * The caller publishes a job, runs band 0 itself and sleeps until the pending count reaches 0.
 * Job, context and count are single fields, so one run must end before the next begins.
 */
#include "band_pool.h"

#include <system_error>

namespace dravix::fast {

bool BandPool::start(int threads) {
    stop();
    stopping_ = false;
    try {
        workers_.reserve(static_cast<std::size_t>(threads > 1 ? threads - 1 : 0));
        for (int band = 1; band < threads; ++band) {
            // stop leaves generation_ as it is, so a worker started later must begin from the
            // current value; from 0 it would take an old run for a new one.
            workers_.emplace_back([this, band, seen = generation_] { work(band, seen); });
        }
    } catch (const std::system_error&) {
        stop();
        return false;
    } catch (const std::bad_alloc&) {
        stop();
        return false;
    }
    return true;
}

void BandPool::stop() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& worker : workers_) {
        worker.join();
    }
    workers_.clear();
}

void BandPool::run(Job job, void* context) {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        job_ = job;
        context_ = context;
        pending_ = static_cast<int>(workers_.size());
        ++generation_;
    }
    wake_.notify_all();
    job(context, 0);
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return pending_ == 0; });
}

void BandPool::work(int band, std::uint64_t seen) {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        // Comparing generations also catches a run published before this thread got here, when its
        // notification would be missed.
        wake_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) {
            return;
        }
        seen = generation_;
        const Job job = job_;
        void* const context = context_;
        // Unlocked during the job, or the bands would run one after another.
        lock.unlock();
        job(context, band);
        lock.lock();
        if (--pending_ == 0) {
            done_.notify_one();
        }
    }
}

} // namespace dravix::fast
