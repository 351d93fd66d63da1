/*
 * A background thread pulls frames from the selection into ready_, and next() hands them out by
 * swapping buffers: the caller's old frame goes to spare_, where the thread finds its next buffer
 * to fill. mutex_ guards both containers and the flags, and one condition variable carries
 * wake-ups in both directions. Decoding runs outside the lock, so next() can take a ready frame
 * meanwhile.
 */
#include "frame_reader.h"

#include <chrono>
#include <utility>

namespace dravix::flow {

// With 0 the thread's wait for ready_.size() < ahead_ could never succeed, so at least 1 is kept.
// thread_ is declared last, so read_all() starts on members already built.
FrameReader::FrameReader(FrameSelection& selection, std::size_t ahead)
    : selection_(selection), ahead_(ahead == 0 ? 1 : ahead), thread_([this] { read_all(); }) {}

FrameReader::~FrameReader() {
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
}

void FrameReader::read_all() {
    for (;;) {
        media::GrayFrame frame;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            changed_.wait(lock, [this] { return stopping_ || ready_.size() < ahead_; });
            if (stopping_) {
                return;
            }
            if (!spare_.empty()) {
                frame = std::move(spare_.back());
                spare_.pop_back();
            }
        }
        bool got = false;
        std::exception_ptr error;
        // An exception leaving the thread function would end the process, so it is kept for
        // next().
        try {
            got = selection_.next(frame);
        } catch (...) {
            error = std::current_exception();
        }
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            if (got) {
                ready_.push_back(std::move(frame));
            } else {
                ended_ = true;
                error_ = error;
            }
        }
        changed_.notify_all();
        if (!got) {
            return;
        }
    }
}

bool FrameReader::next(media::GrayFrame& frame, bool (*stop_requested)()) {
    std::unique_lock<std::mutex> lock(mutex_);
    // A signal does not wake a waiting thread: the stop is looked at every few milliseconds.
    while (!changed_.wait_for(
        lock, std::chrono::milliseconds(20), [this] { return !ready_.empty() || ended_; })) {
        if (stop_requested()) {
            return false;
        }
    }
    // Frames read before a failure are handed out first. The error is thrown once; later calls
    // return false.
    if (ready_.empty()) {
        if (error_) {
            std::exception_ptr error = std::exchange(error_, nullptr);
            std::rethrow_exception(error);
        }
        return false;
    }
    // The caller's old buffer is refilled later, so that reading allocates for the first few frames only.
    spare_.push_back(std::move(frame));
    frame = std::move(ready_.front());
    ready_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return true;
}

} // namespace dravix::flow
