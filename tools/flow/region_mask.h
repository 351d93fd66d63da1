// --mask: a region of interest. The non-zero pixels of a picture of the frames' size are the region;
// after each frame every image the statistics read (the validity mask, the flow, its magnitude, the
// squared time derivative, the squares and cross products) is set to 0 outside it through the
// engine's writable views, so that every record, and every picture, covers the region only.
#pragma once

#include <dravix/flow_engine.h>

#include <cstdint>
#include <string>
#include <vector>

namespace dravix::flow {

class RegionMask {
  public:
    // Reads the picture (BMP, PNG, PGM). Throws media::Error naming --mask when it cannot be read or
    // is not width x height.
    RegionMask(const std::string& path, std::int32_t width, std::int32_t height);

    // Clears the engine's images outside the region, on the frame it processed last.
    void apply(FlowEngine& engine);

  private:
    std::vector<std::uint8_t> inside_; // 1 inside, 0 outside, width x height
};

} // namespace dravix::flow
