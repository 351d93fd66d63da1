// Reading ahead: a thread of its own decodes the selected frames into a few buffers while the engine
// works on the frame before, so that decoding and the engine overlap instead of adding up. Frames,
// the end and the source's errors all arrive in the order of the input.
#pragma once

#include "frame_input.h"

#include <dravix/media/frame_source.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace dravix::flow {

class FrameReader {
  public:
    // Starts reading `selection` (which must outlive the reader) up to `ahead` frames in advance.
    FrameReader(FrameSelection& selection, std::size_t ahead);
    // Stops the thread once the frame it is reading is done, and waits for it.
    ~FrameReader();
    FrameReader(const FrameReader&) = delete;
    FrameReader& operator=(const FrameReader&) = delete;

    // The next frame into `frame` (whose buffer goes back to the reader): true, or false at the end
    // or as soon as `stop_requested` answers true while it waits. Rethrows the source's error at the
    // place of the frame that failed.
    bool next(media::GrayFrame& frame, bool (*stop_requested)());

  private:
    void read_all();

    FrameSelection& selection_;
    std::size_t ahead_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<media::GrayFrame> ready_;
    std::vector<media::GrayFrame> spare_; // buffers handed back, to be filled again
    bool ended_ = false;
    bool stopping_ = false;
    std::exception_ptr error_;
    std::thread thread_;
};

} // namespace dravix::flow
