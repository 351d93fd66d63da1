// A deterministic moving texture for the benchmarks: smooth structure and fine grain drifting by
// (1.25, 0.5) pixels per frame, so that roughly a third of the pixels pass validation.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace dravix::bench {

class SyntheticSequence {
  public:
    SyntheticSequence(std::int32_t columns, std::int32_t lines, int frame_count = 8);
    // Frames drawn before (frame_cache.h); at least one.
    explicit SyntheticSequence(std::vector<std::vector<std::uint8_t>> frames) : frames_(std::move(frames)) {}

    // Frames run forward and back (0, 1, .., n-1, n-2, .., 1, 0, ..), so the texture never jumps: every
    // step moves it by the same amount.
    const std::uint8_t* frame(std::int64_t index) const {
        const auto n = static_cast<std::int64_t>(frames_.size());
        const std::int64_t period = n > 1 ? 2 * n - 2 : 1;
        const std::int64_t k = index % period;
        return frames_[static_cast<std::size_t>(k < n ? k : period - k)].data();
    }
    int frame_count() const { return static_cast<int>(frames_.size()); }
    // Frames until the sequence repeats.
    int period() const { return frames_.size() > 1 ? 2 * frame_count() - 2 : 1; }

  private:
    std::vector<std::vector<std::uint8_t>> frames_;
};

} // namespace dravix::bench
