// What the tool should write, computed here from the engine directly: the frames at their own width,
// rows exactly that far apart, and every statistic the mode serves by the column name the record
// files give it.
#pragma once

#include "test_material.h"

#include <dravix/modes.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace dravix::flow::testing {

struct ReferenceFrame {
    std::vector<float> horzflow;
    std::vector<float> vertflow;
    std::vector<float> flowmagnitude;
    std::vector<std::uint8_t> validdatamask;
    // Column name to value; a singular fit's parameters are NaN.
    std::map<std::string, double> values;
};

// The columns of the record files for `mode`, in order (the README's list).
std::vector<std::string> record_columns_of(ComputationMode mode);

// With `region` (width x height, non-zero inside), every image the statistics read is set to 0
// outside it after each frame, through the engine's writable views, as --mask does.
std::vector<ReferenceFrame> reference_run(const std::vector<Picture>& frames,
                                          std::int32_t width,
                                          std::int32_t height,
                                          ComputationMode mode = ComputationMode::all,
                                          TemporalFilter filter = TemporalFilter::recursive,
                                          const Picture* region = nullptr);

} // namespace dravix::flow::testing
