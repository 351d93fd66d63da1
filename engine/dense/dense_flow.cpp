// DenseFlow's public face: the checks and messages around the estimator (estimator.cpp) and the
// affine fit of its flow (flow_affine.cpp).
#include "dense_state.h"

#include <dravix/flow_engine.h>
#include <dravix/image_view.h>

#include <new>
#include <string>

namespace dravix {

namespace {

// A descriptor describes its block: one gray channel, a positive size, pixels, rows at least a frame
// row apart and all within total_size.
bool describes_block(const FrameDescriptor& f) {
    // Dividing total_size by height, rather than multiplying the stride, leaves no product to
    // overflow, and the height > 0 test before it keeps the division valid. Truncation errs on the
    // strict side: a total_size of 1000 in 3 rows allows a stride of 333, and 3 * 333 = 999 fits.
    return f.channels == 1 && f.width > 0 && f.height > 0 && f.pixels != nullptr && f.row_stride >= f.width &&
           f.total_size > 0 && f.row_stride <= f.total_size / f.height;
}

std::string size_text(std::int32_t columns, std::int32_t lines) {
    return std::to_string(columns) + "x" + std::to_string(lines);
}

} // namespace

// Returning false lets a check record its message and leave in one statement. Only error changes,
// so a flow computed earlier stays readable after a refusal.
bool DenseFlow::State::refuse(std::string message) {
    error = std::move(message);
    return false;
}

// The current estimator is replaced only after the allocation and the thread start have both
// succeeded. wanted is left alone here: configure() stores it once this has returned true.
bool DenseFlow::State::size_to(std::int32_t columns, std::int32_t lines, const DenseFlowOptions& opts) {
    if (columns <= 0 || lines <= 0) {
        return refuse("dense flow: the frame size " + size_text(columns, lines) + " is not positive");
    }
    // Widened before multiplying: 65536 x 65536 is 2^32, which a 32-bit product could not hold.
    if (static_cast<std::int64_t>(columns) * lines > max_image_pixels) {
        return refuse("dense flow: the frame size " + size_text(columns, lines) + " holds more than " +
                      std::to_string(max_image_pixels) + " pixels");
    }
    if (opts.finest_level < 0 || opts.finest_level > 8) {
        return refuse("dense flow: finest_level must lie in 0..8, not " + std::to_string(opts.finest_level));
    }
    if (opts.patch_stride < 1 || opts.patch_stride > 8) {
        return refuse("dense flow: patch_stride must lie in 1..8, not " + std::to_string(opts.patch_stride));
    }
    if (opts.iterations < 1 || opts.iterations > 64) {
        return refuse("dense flow: iterations must lie in 1..64, not " + std::to_string(opts.iterations));
    }
    if (opts.smoothing < 0 || opts.smoothing > 16) {
        return refuse("dense flow: smoothing must lie in 0..16, not " + std::to_string(opts.smoothing));
    }
    if (opts.threads < 1 || opts.threads > max_engine_threads) {
        return refuse("dense flow: threads must lie in 1.." + std::to_string(max_engine_threads) + ", not " +
                      std::to_string(opts.threads));
    }
    if (dense::Estimator::floats_needed(columns, lines) == 0) {
        return refuse("dense flow: frames of " + size_text(columns, lines) + " do not fit in memory");
    }
    // Allocate beside the current buffers, so that a failure leaves them as they were.
    dense::Estimator fresh;
    // fresh replaces the whole estimator below, so what allocate() is not handed has to be carried
    // across here.
    fresh.kernels = estimator.kernels;
    fresh.band_work = estimator.band_work;
    try {
        fresh.allocate(columns, lines, opts);
    } catch (const std::bad_alloc&) {
        return refuse("dense flow: out of memory for frames of " + size_text(columns, lines));
    }
    if (!fresh.start_threads()) {
        return refuse("dense flow: the system refused to start " + std::to_string(opts.threads) + " threads");
    }
    estimator = std::move(fresh);
    // The new buffers hold no frames, so the sequence starts again and the views go empty until
    // the next flow.
    frames = 0;
    newest = 0;
    flowing = false;
    error.clear();
    return true;
}

bool DenseFlow::State::check_frame(const FrameDescriptor& frame, const char* which) {
    if (!describes_block(frame)) {
        return refuse(std::string("dense flow: the ") + which +
                      " frame's descriptor does not describe its block (one channel, a positive size, "
                      "pixels, rows at least a frame row apart within total_size)");
    }
    return true;
}

DenseFlow::DenseFlow() : state_(std::make_unique<State>()) {}
DenseFlow::DenseFlow(const DenseFlowOptions& options) : state_(std::make_unique<State>()) {
    // Stored unchecked; size_to() tests the options when configure() or the first frame asks for a
    // size.
    state_->wanted = options;
}
DenseFlow::~DenseFlow() = default;

bool DenseFlow::configure(std::int32_t columns, std::int32_t lines) {
    return configure(columns, lines, state_->wanted);
}

// Options are kept only after size_to() has accepted them, so a refused set never reaches the
// automatic sizing in compute() and push(), which read wanted.
bool DenseFlow::configure(std::int32_t columns, std::int32_t lines, const DenseFlowOptions& options) {
    if (!state_->size_to(columns, lines, options)) {
        return false;
    }
    state_->wanted = options;
    return true;
}

bool DenseFlow::compute(const FrameDescriptor& earlier, const FrameDescriptor& later) {
    State& s = *state_;
    if (!s.check_frame(earlier, "earlier") || !s.check_frame(later, "later")) {
        return false;
    }
    if (earlier.width != later.width || earlier.height != later.height) {
        return s.refuse("dense flow: the frames differ in size (" + size_text(earlier.width, earlier.height) +
                        " and " + size_text(later.width, later.height) + ")");
    }
    if ((earlier.width != s.estimator.columns || earlier.height != s.estimator.lines) &&
        !s.size_to(earlier.width, earlier.height, s.wanted)) {
        return false;
    }
    s.estimator.load(earlier, 0);
    s.estimator.load(later, 1);
    s.estimator.flow(0);
    // The later frame now stands where a sequence's newest frame stands.
    s.frames = 2;
    // A push() after this loads slot 1 - 1 = 0 and flows from slot 1, so the sequence carries on
    // from the later frame.
    s.newest = 1;
    s.flowing = true;
    s.error.clear();
    return true;
}

bool DenseFlow::push(const FrameDescriptor& frame) {
    State& s = *state_;
    if (!s.check_frame(frame, "next")) {
        return false;
    }
    const bool same_size = frame.width == s.estimator.columns && frame.height == s.estimator.lines;
    // A change of size is refused only in mid-sequence; with no frame held, the sizing below
    // adapts to the new one.
    if (s.frames > 0 && !same_size) {
        return s.refuse("dense flow: the frame is " + size_text(frame.width, frame.height) +
                        ", the frames before it " + size_text(s.estimator.columns, s.estimator.lines) +
                        " (reset() starts a new sequence)");
    }
    if (!same_size && !s.size_to(frame.width, frame.height, s.wanted)) {
        return false;
    }
    // The two slots alternate: the first frame goes to 0, the second to 1, the third to 0 again,
    // over the frame no longer needed.
    const int slot = s.frames == 0 ? 0 : 1 - s.newest;
    s.estimator.load(frame, slot);
    if (s.frames > 0) {
        // newest still names the previous frame here and must move on only after the flow from
        // that frame has been computed.
        s.estimator.flow(s.newest);
        s.flowing = true;
    }
    s.newest = slot;
    s.frames = s.frames < 2 ? s.frames + 1 : 2;
    s.error.clear();
    return true;
}

// Buffers, size and threads stay. newest may keep its old value because push() picks slot 0
// whenever frames is 0.
void DenseFlow::reset() {
    state_->frames = 0;
    state_->flowing = false;
}

// The view looks straight into the estimator's buffer, as those of v() and confidence() do. Fetch
// it again after another flow or a change of size, which replaces the estimator.
ImageView<const float> DenseFlow::u() const {
    const State& s = *state_;
    return s.flowing
               ? ImageView<const float>{s.estimator.columns, s.estimator.lines, s.estimator.flow_u.data()}
               : ImageView<const float>{};
}
ImageView<const float> DenseFlow::v() const {
    const State& s = *state_;
    return s.flowing
               ? ImageView<const float>{s.estimator.columns, s.estimator.lines, s.estimator.flow_v.data()}
               : ImageView<const float>{};
}
ImageView<const float> DenseFlow::confidence() const {
    const State& s = *state_;
    return s.flowing
               ? ImageView<const float>{s.estimator.columns, s.estimator.lines, s.estimator.flow_c.data()}
               : ImageView<const float>{};
}
bool DenseFlow::has_flow() const {
    return state_->flowing;
}
std::int32_t DenseFlow::columns() const {
    return state_->estimator.columns;
}
std::int32_t DenseFlow::lines() const {
    return state_->estimator.lines;
}
const DenseFlowOptions& DenseFlow::options() const {
    return state_->wanted;
}
// Points into the stored message, so it holds only until a call changes that; a successful
// configure(), compute() or push() empties it.
const char* DenseFlow::error() const {
    return state_->error.c_str();
}

} // namespace dravix
