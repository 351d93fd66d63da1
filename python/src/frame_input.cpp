/*
 * Turns a Python object into the FrameDescriptor an engine reads. The constructor acquires the
 * object's buffer and checks element type, dimensions and shape in that order; describe then
 * points at the caller's memory or copies the pixels into scratch. The buffer is held until
 * destruction, so a descriptor must not outlive this object or, after a copy, a change to scratch.
 */
#include "frame_input.h"

#include <cstring>
#include <string>
#include <string_view>

namespace dravix::python {

namespace py = pybind11;

namespace {

constexpr const char* expected = "a 2-D numpy.uint8 array (or a 2-D buffer of unsigned bytes)";

// An element format of one unsigned byte, with or without a byte-order mark.
bool unsigned_bytes(const Py_buffer& buffer) {
    if (buffer.itemsize != 1) {
        return false;
    }
    if (buffer.format == nullptr) {
        return true; // no format means "B"
    }
    std::string_view format = buffer.format;
    // Drops at most one leading mark, so "B", "<B" and "|B" pass, while "b" (signed) and "?"
    // (bool) do not.
    if (!format.empty() && std::string_view("@=<>!|").find(format.front()) != std::string_view::npos) {
        format.remove_prefix(1);
    }
    return format == "B";
}

// What the caller passed, for a message: the numpy dtype where there is one.
std::string described_type(py::handle source, const Py_buffer* buffer) {
    if (py::hasattr(source, "dtype")) {
        return "dtype " + py::str(source.attr("dtype")).cast<std::string>();
    }
    if (buffer != nullptr) {
        return "format '" + std::string(buffer->format != nullptr ? buffer->format : "B") + "' of " +
               std::to_string(buffer->itemsize) + "-byte items";
    }
    return py::str(py::type::handle_of(source).attr("__name__")).cast<std::string>();
}

std::string shape_text(const Py_buffer& buffer) {
    std::string text = "(";
    for (int i = 0; i < buffer.ndim; ++i) {
        text += std::to_string(buffer.shape[i]);
        // Follows Python's tuple style: (5,) for one dimension, (480, 640) for two, () for none.
        text += i + 1 < buffer.ndim || buffer.ndim == 1 ? "," : "";
        text += i + 1 < buffer.ndim ? " " : "";
    }
    return text + ")";
}

} // namespace

FrameInput::FrameInput(py::handle source, std::int32_t columns, std::int32_t lines)
    : columns_(columns), lines_(lines) {
    if (!PyObject_CheckBuffer(source.ptr())) {
        throw py::type_error(std::string("frame must be ") + expected + ", got " +
                             described_type(source, nullptr));
    }
    // This request accepts read-only and strided buffers and has the exporter fill in format,
    // shape and strides, which the checks below read.
    if (PyObject_GetBuffer(source.ptr(), &buffer_, PyBUF_RECORDS_RO) != 0) {
        // numpy refuses to export some dtypes (object, datetime) at all.
        const py::error_already_set cause;
        // cause has already taken the pending Python error, so described_type can call into
        // Python, and the exporter's own reason still reaches the message.
        throw py::type_error(std::string("frame must be ") + expected + ", got " +
                             described_type(source, nullptr) + " (" + cause.what() + ")");
    }
    try {
        if (!unsigned_bytes(buffer_)) {
            throw py::type_error(std::string("frame must be ") + expected + ", got " +
                                 described_type(source, &buffer_));
        }
        if (buffer_.ndim != 2) {
            throw py::value_error("frame must have 2 dimensions (lines, columns), got " +
                                  std::to_string(buffer_.ndim) + " with shape " + shape_text(buffer_));
        }
        if (buffer_.shape[0] != lines || buffer_.shape[1] != columns) {
            throw py::value_error("frame must have shape (lines, columns) = (" + std::to_string(lines) +
                                  ", " + std::to_string(columns) + "), got " + shape_text(buffer_));
        }
    } catch (...) {
        // The destructor does not run when a constructor throws, so the buffer has to be released
        // here.
        PyBuffer_Release(&buffer_);
        throw;
    }
    // A dimension of length 1 may report any stride: it is never stepped over.
    row_stride_ = lines == 1 ? columns : buffer_.strides[0];
    column_stride_ = columns == 1 ? 1 : buffer_.strides[1];
}

// PyBuffer_Release needs the GIL, so the object must be destroyed with it held.
FrameInput::~FrameInput() {
    PyBuffer_Release(&buffer_);
}

FrameDescriptor FrameInput::describe(std::vector<std::uint8_t>& scratch) const {
    const auto* first = static_cast<const std::uint8_t*>(buffer_.buf);
    if (in_place()) {
        return describe_frame(columns_, lines_, row_stride_, first);
    }
    const auto width = static_cast<std::size_t>(columns_);
    // Frames of one size need the same length each time, 307200 bytes for 640 by 480, so a reused
    // scratch is not allocated again.
    scratch.resize(width * static_cast<std::size_t>(lines_));
    for (std::int32_t y = 0; y < lines_; ++y) {
        // Strides count bytes and may be negative: in a vertically flipped array, first is the top
        // row as shown and later rows lie at lower addresses.
        const std::uint8_t* row = first + y * row_stride_;
        std::uint8_t* out = scratch.data() + static_cast<std::size_t>(y) * width;
        if (column_stride_ == 1) {
            std::memcpy(out, row, width);
        } else {
            for (std::size_t x = 0; x < width; ++x) {
                // The cast keeps the product signed; with a stride of -1, x = 3 reads row[-3].
                out[x] = row[static_cast<std::int64_t>(x) * column_stride_];
            }
        }
    }
    // The copied rows are packed, so the stride is now the column count.
    return describe_frame(columns_, lines_, columns_, scratch.data());
}

} // namespace dravix::python
