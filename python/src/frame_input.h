// A frame as a caller hands it over: anything with the buffer protocol that holds a 2-D block of
// unsigned bytes of the engine's shape. Rows of consecutive bytes, however far apart, reach the engine
// as they are; any other layout (a transposed or column-strided view) is copied into rows first.
#pragma once

#include <dravix/frame.h>

#include <pybind11/pybind11.h>

#include <cstdint>
#include <vector>

namespace dravix::python {

class FrameInput {
  public:
    // Takes the buffer of `source` and checks it against (lines, columns), with the GIL held: a source
    // without a buffer or of another element type raises TypeError; another number of dimensions or
    // another shape raises ValueError.
    FrameInput(pybind11::handle source, std::int32_t columns, std::int32_t lines);
    ~FrameInput();
    FrameInput(const FrameInput&) = delete;
    FrameInput& operator=(const FrameInput&) = delete;

    // Whether the engine reads the caller's rows in place.
    bool in_place() const { return column_stride_ == 1 && row_stride_ >= columns_; }

    // The descriptor of the frame: the caller's rows, or their copy in `scratch`. Needs no GIL: the
    // buffer stays held until this object goes.
    FrameDescriptor describe(std::vector<std::uint8_t>& scratch) const;

  private:
    Py_buffer buffer_{};
    std::int32_t columns_;
    std::int32_t lines_;
    std::int64_t row_stride_ = 0;
    std::int64_t column_stride_ = 0;
};

} // namespace dravix::python
