// A deterministic moving texture for the benchmarks: smooth structure and fine grain drifting by a
// fraction of a pixel per frame, so that roughly a third of the pixels pass validation.
#pragma once

#include <cstdint>
#include <vector>

namespace dravix::bench {

class SyntheticSequence {
  public:
    SyntheticSequence(std::int32_t columns, std::int32_t lines, int frame_count = 8);

    const std::uint8_t* frame(std::int64_t index) const {
        return frames_[static_cast<std::size_t>(index % static_cast<std::int64_t>(frames_.size()))].data();
    }
    int frame_count() const { return static_cast<int>(frames_.size()); }

  private:
    std::vector<std::vector<std::uint8_t>> frames_;
};

} // namespace dravix::bench
