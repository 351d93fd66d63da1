// DenseFlow: the 2-D motion at every pixel. Given two 8-bit gray frames of one size, or the frames of a
// sequence one by one, it computes the flow from the earlier frame to the later one at the pixels of
// the earlier frame: the point at (x, y) in the earlier frame is at (x + u, y + v) in the later one
// (x to the right, y downward, in pixels). Every pixel gets a vector; the confidence image (0 to 1)
// says where the frames' texture and their agreement determined it.
//
// The method: an image pyramid of each frame; at each level, coarse to fine, an inverse search aligns
// small patches of the earlier frame, on a grid, starting from the coarser level's flow (the best match
// among its values at the patch and a little way off on each side); the patches' vectors are blended
// into a vector at every pixel, each weighted by how well it matches there, and the level's flow is
// averaged over a window, weighted by its confidence.
//
// One object must not be used by two threads at once; separate objects share nothing. Sized once (by
// configure, or by the first pair or frame of a new size), it allocates nothing more per pair. With
// threads above 1 it computes each pair on that many threads of its own, started when it is sized and
// stopped when it is sized anew or destroyed; the flow is the same bits on any number of threads.
#pragma once

#include <dravix/export.h>
#include <dravix/frame.h>
#include <dravix/image_view.h>

#include <array>
#include <cstdint>
#include <memory>

namespace dravix {

struct DenseFlowOptions {
    // The finest pyramid level searched: 0 is full resolution, each level above halves both sides; the
    // flow of a coarser finest level is interpolated up to full resolution. 0..8.
    std::int32_t finest_level = 1;
    // Columns and rows between neighbouring patches of the 8 x 8 grid: 1..8 (smaller is slower and
    // smoother).
    std::int32_t patch_stride = 4;
    // Gauss-Newton steps per patch and level: 1..64.
    std::int32_t iterations = 12;
    // The reach (pixels each side, at each level) of the window over which each level's flow is
    // averaged, weighted by the confidence: the flow of flat regions comes from the textured ones around
    // them and the patches' noise averages out, at the price of motion boundaries blurred over that
    // reach. 0 (no smoothing) .. 16.
    std::int32_t smoothing = 8;
    // The threads a pair is computed on, the calling thread among them: 1..64 (max_engine_threads).
    // The flow is the same bits on any number. A build without threads (the wasm module) computes on
    // the calling thread alone, whatever the number.
    std::int32_t threads = 1;
};

class DRAVIX_API DenseFlow {
  public:
    DenseFlow();
    explicit DenseFlow(const DenseFlowOptions& options);
    ~DenseFlow();
    DenseFlow(const DenseFlow&) = delete;
    DenseFlow& operator=(const DenseFlow&) = delete;

    // Sizes every buffer for frames of columns x lines and forgets any sequence. False (with a message
    // in error(), and the object as it was) when a side is not positive, the frame holds more than
    // max_image_pixels pixels, the options are out of range, memory runs out or the system refuses a
    // thread.
    bool configure(std::int32_t columns, std::int32_t lines);
    bool configure(std::int32_t columns, std::int32_t lines, const DenseFlowOptions& options);

    // The flow from `earlier` to `later`. Frames of a size other than the configured one size the object
    // anew first (and forget the sequence). False, with a message and nothing changed, when the frames
    // differ in size, a descriptor does not describe its block or a size is refused as by configure.
    bool compute(const FrameDescriptor& earlier, const FrameDescriptor& later);

    // The next frame of a sequence: from the second frame on, the flow from the frame before to this
    // one (has_flow() then holds). The first frame sizes the object as compute does; a frame of another
    // size than the frames before is refused (reset() starts a new sequence).
    bool push(const FrameDescriptor& frame);
    // Forgets the sequence, keeping the buffers.
    void reset();

    // The images of the last flow, columns x lines, rows without gaps; empty until a flow is computed.
    // Each call of compute or a push with a flow overwrites them.
    ImageView<const float> u() const;
    ImageView<const float> v() const;
    ImageView<const float> confidence() const;
    bool has_flow() const;

    // Fits u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6 (x' = x - W/2, y' = H/2 - y, w = -v: the
    // upward motion), as FlowEngine::fit_affine_model does, to the last flow: least squares weighted by
    // the confidence, refitted with weights that set aside pixels far off the fit (a foreground moving
    // over the background). False, with zero params and a message, when there is no flow or the fit is
    // singular (too few confident pixels, or all on one line).
    bool fit_affine(std::array<float, 6>& params);

    std::int32_t columns() const;
    std::int32_t lines() const;
    const DenseFlowOptions& options() const;
    // Why the last call that failed refused; empty after a call that succeeded.
    const char* error() const;

  private:
    friend class DenseFlowPeer;
    struct State;
    std::unique_ptr<State> state_;
};

} // namespace dravix
