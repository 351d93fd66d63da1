// One frame through the fast pipeline: the schedule of the row kernels over the frame's rows, and
// where each computed row goes. Frame row t is widened and smoothed along the row into a five-row
// ring; two rows later that ring gives row t-2 of spacesmooth, and the temporal step of that row fills
// the derivative-source and timederiv rings; two rows later again the output step computes
// everything else for row t-4 in registers. Every row goes straight into its image. With streaming
// stores, the images nothing reads back within the pass (all but the temporal state) get
// non-temporal stores of whole cache lines, so that they neither read memory before writing it nor
// push the temporal state out of the cache.
#pragma once

#include <dravix/frame.h>
#include "frame_sums.h"
#include "image_store.h"
#include "intake.h"
#include "row_buffers.h"
#include "row_kernels.h"

#include <array>
#include <cstdint>

namespace dravix::fast {

// Where row y of each engine image is, for one frame: the images of one configured engine.
class FrameImages {
  public:
    explicit FrameImages(const ImageStore& store);

    void* row(ImageId id, std::int32_t y) const {
        const std::size_t i = index_of(id);
        return base_[i] + static_cast<std::size_t>(y) * row_bytes_[i];
    }
    template <ImageId I>
    image_element_t<I>* row(std::int32_t y) const {
        return static_cast<image_element_t<I>*>(row(I, y));
    }
    // Row y of ring slot `slot` (0..4) of the batch filter.
    std::int16_t* ring_row(std::int32_t slot, std::int32_t y) const {
        return static_cast<std::int16_t*>(
            row(static_cast<ImageId>(index_of(ImageId::framering0) + static_cast<std::size_t>(slot)), y));
    }
    // Whether every image that exists starts on a cache line, as engine images do: the condition of
    // streaming stores.
    bool on_cache_lines() const;

  private:
    std::array<unsigned char*, image_count> base_{};
    std::array<std::size_t, image_count> row_bytes_{};
};

enum class Temporal { recursive, batch_warmup, batch };

// What stays fixed during one frame.
struct FramePlan {
    Temporal temporal = Temporal::recursive;
    bool first_frame = false; // recursive: the filter starts from this frame
    BatchWindow window;
    BlendWeights weights;     // newweight/oldweight, or the batch outer/inner weights
    bool stream_ring = false; // batch with streaming stores: the newest ring slot streams too
    CompareThresholds thresholds;
    std::int32_t steps = 0;
    int output_index = 0;
    bool streaming = false;
    // The sums the statistics asked for, begun for this frame, which take each output row as it is
    // made; null when none was asked for.
    FrameSums* sums = nullptr;
};

// Runs the frame. The images and the plan must describe one configured engine; nothing is allocated.
void run_frame_pass(const RowKernels& kernels,
                    const RowBuffers& rows,
                    const FrameImages& images,
                    const FrameDescriptor& frame,
                    const FramePlan& plan);

// One band of a frame cut into bands of rows, each on a thread of its own (band_frame.h): rows
// first .. end-1 of every image, at least min_band_rows of them. A band widens and smooths the two
// frame rows beyond each of its edges too, into its own rows, and computes every image row of its
// own rows and nothing else. The output rows next to an edge with another band read two
// derivative-source rows of that band, so they wait for the second phase: the main phase computes
// everything else and keeps the rows the neighbours read (RowBuffers' edge rows, and the last ring
// rows); once every band has finished it, the edge phase computes the edge rows.
inline constexpr std::int32_t min_band_rows = 4;

struct FrameBand {
    std::int32_t first = 0;
    std::int32_t end = 0;
    const RowBuffers* rows = nullptr;
    const FrameBand* above = nullptr; // null for the top band
    const FrameBand* below = nullptr; // null for the bottom band
    // The band's part of the statistics' sums, used when the plan has sums; the float row totals go
    // to `totals` (FrameSums::add_band_row).
    FrameSums::Band* sums = nullptr;
    imaging::RowTotals* totals = nullptr;
};

enum class BandPhase { main, edges };

void run_band_pass(const RowKernels& kernels,
                   const FrameImages& images,
                   const FrameDescriptor& frame,
                   const FramePlan& plan,
                   const FrameBand& band,
                   BandPhase phase);

} // namespace dravix::fast
