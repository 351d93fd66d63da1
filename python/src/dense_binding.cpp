/*
 * Wraps DenseFlow for Python, as a class for sequences and as a function for a single pair.
 * FrameInput checks incoming frames against an expected shape while the GIL is held, and the flow
 * then runs with the GIL released and a mutex guarding the shared DenseFlow. Results are copied
 * into new numpy arrays, so later frames leave arrays already returned unchanged. DenseFlow
 * reports failure by returning false with a text in error(), which the wrapper turns into a Python
 * exception.
 */
#include "dense_binding.h"

#include "frame_input.h"
#include "python_types.h"

#include <dravix/dense_flow.h>
#include <dravix/flow_engine.h>

#include <pybind11/numpy.h>

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace dravix::python {

namespace py = pybind11;

namespace {

// The (columns, lines) of a 2-D buffer, for the shape the frames are then checked against; the checks
// and their messages are FrameInput's.
std::array<std::int32_t, 2> shape_of(py::handle source) {
    Py_buffer buffer{};
    // PyBUF_RECORDS_RO asks for shape, strides and format and accepts read-only memory, so arrays
    // with padded rows or without write access still reach the shape test.
    if (!PyObject_CheckBuffer(source.ptr()) ||
        PyObject_GetBuffer(source.ptr(), &buffer, PyBUF_RECORDS_RO) != 0) {
        // The failed request may have left a Python error set; it is cleared so that the caller
        // sees the exception thrown from here.
        PyErr_Clear();
        const FrameInput raises(source, 0, 0); // raises the TypeError of a frame without a byte buffer
        throw py::type_error("frame must be a 2-D numpy.uint8 array");
    }
    // Negative columns mark a shape that was not accepted; zero gets a message of its own further
    // down. The INT32_MAX bounds come before the casts, so a longer dimension cannot wrap to a
    // small valid one.
    std::array<std::int32_t, 2> shape{-1, -1};
    if (buffer.ndim == 2 && buffer.shape[0] >= 0 && buffer.shape[1] >= 0 && buffer.shape[0] <= INT32_MAX &&
        buffer.shape[1] <= INT32_MAX) {
        // numpy puts rows first, the engine columns first: an array of shape (480, 640) becomes
        // {640, 480}.
        shape = {static_cast<std::int32_t>(buffer.shape[1]), static_cast<std::int32_t>(buffer.shape[0])};
    }
    // Released before the throws below, since nothing else gives the buffer back once an exception
    // leaves the function.
    PyBuffer_Release(&buffer);
    if (shape[0] < 0) {
        const FrameInput raises(source, 0, 0); // raises the TypeError or ValueError of its type or shape
        throw py::value_error("frame must have 2 dimensions (lines, columns)");
    }
    if (shape[0] == 0 || shape[1] == 0) {
        throw py::value_error("frame must not be empty, got shape (" + std::to_string(shape[1]) + ", " +
                              std::to_string(shape[0]) + ")");
    }
    return shape;
}

// Checks and narrows threads; the ranges of the other options are left to configure in the
// constructor. A thread count of 4294967297 is refused here, whereas narrowed to 32 bits first it
// would have become 1.
DenseFlowOptions options_of(std::int32_t finest_level,
                            std::int32_t patch_stride,
                            std::int32_t iterations,
                            std::int32_t smoothing,
                            std::int64_t threads) {
    // FlowEngine's refusal (python_engine.cpp), before a number too large for the option is cut short.
    if (threads < 1 || threads > max_engine_threads) {
        throw py::value_error("threads must lie between 1 and " + std::to_string(max_engine_threads) +
                              ", got " + std::to_string(threads));
    }
    DenseFlowOptions options;
    options.threads = static_cast<std::int32_t>(threads);
    options.smoothing = smoothing;
    options.finest_level = finest_level;
    options.patch_stride = patch_stride;
    options.iterations = iterations;
    return options;
}

// The flow as numpy lays out cv2.calcOpticalFlowFarneback's: (lines, columns, 2), u then v.
py::array_t<float> flow_array(const DenseFlow& flow) {
    const ImageView<const float> u = flow.u();
    const ImageView<const float> v = flow.v();
    py::array_t<float> out({py::ssize_t{u.height}, py::ssize_t{u.width}, py::ssize_t{2}});
    float* to = out.mutable_data();
    // Interleaves two separate planes, treating both as rows without gaps. In an image 3 pixels
    // wide, the pixel at x = 1, y = 1 has index 4, so its u goes to element 8 and its v to element
    // 9, where numpy looks for [1, 1, 0] and [1, 1, 1].
    for (std::size_t i = 0; i < u.pixel_count(); ++i) {
        to[2 * i] = u.data[i];
        to[2 * i + 1] = v.data[i];
    }
    return out;
}

py::array_t<float> confidence_array(const DenseFlow& flow) {
    const ImageView<const float> c = flow.confidence();
    py::array_t<float> out({py::ssize_t{c.height}, py::ssize_t{c.width}});
    std::copy(c.data, c.data + c.pixel_count(), out.mutable_data());
    return out;
}

// One DenseFlow and the state of its Python sequence. The heavy methods release the GIL and then
// take busy_; the guard is declared second, so it is destroyed first and the mutex is free before
// the thread waits for the GIL. In the opposite order, a thread holding the GIL and waiting for
// busy_ in reset or flow could deadlock with one holding busy_ and waiting for the GIL.
class PythonDenseFlow {
  public:
    PythonDenseFlow(std::int32_t finest_level,
                    std::int32_t patch_stride,
                    std::int32_t iterations,
                    std::int32_t smoothing,
                    std::int64_t threads)
        : flow_(std::make_unique<DenseFlow>(
              options_of(finest_level, patch_stride, iterations, smoothing, threads))) {
        // The options' checks: sizing for one pixel refuses options out of range.
        if (!flow_->configure(1, 1)) {
            throw py::value_error(flow_->error());
        }
    }

    py::array_t<float> compute(py::handle prev, py::handle next) {
        // The first frame sets the shape and the second is checked against it. Both inputs are
        // declared outside the unlocked block, so they outlive the computation and are destroyed
        // with the GIL held.
        const auto [columns, lines] = shape_of(prev);
        const FrameInput earlier(prev, columns, lines);
        const FrameInput later(next, columns, lines);
        bool done = false;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(busy_);
            done = flow_->compute(earlier.describe(scratch_[0]), later.describe(scratch_[1]));
        }
        if (!done) {
            throw py::value_error(flow_->error());
        }
        return flow_array(*flow_);
    }

    bool push(py::handle frame) {
        // The constructor has already sized flow_ for one pixel, so a positive column count does
        // not show that a frame has arrived; frame_seen_ does. The first frame therefore chooses
        // the size.
        const bool sized = flow_->columns() > 0 && frame_seen_;
        const auto shape =
            sized ? std::array<std::int32_t, 2>{flow_->columns(), flow_->lines()} : shape_of(frame);
        const FrameInput input(frame, shape[0], shape[1]);
        bool done = false;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(busy_);
            done = flow_->push(input.describe(scratch_[0]));
        }
        if (!done) {
            throw py::value_error(flow_->error());
        }
        // Set only after success: if the first push fails, the next frame may still come in
        // another size.
        frame_seen_ = true;
        return flow_->has_flow();
    }

    void reset() {
        const std::lock_guard<std::mutex> lock(busy_);
        flow_->reset();
        frame_seen_ = false;
    }

    py::object flow() {
        const std::lock_guard<std::mutex> lock(busy_);
        // The array is filled under the lock, so a push on another thread cannot overwrite the
        // planes halfway through the copy.
        return flow_->has_flow() ? py::object(flow_array(*flow_)) : py::none();
    }
    py::object confidence() {
        const std::lock_guard<std::mutex> lock(busy_);
        return flow_->has_flow() ? py::object(confidence_array(*flow_)) : py::none();
    }

    py::object fit_affine() {
        std::array<float, 6> p{};
        bool fitted = false;
        {
            const py::gil_scoped_release unlocked;
            const std::lock_guard<std::mutex> lock(busy_);
            fitted = flow_->fit_affine(p);
        }
        if (!fitted) {
            // With a flow present, a failed fit is reported as singular; without one there was
            // nothing to fit, which is a ValueError.
            raise(flow_->has_flow() ? python_types().singular_fit_error : PyExc_ValueError, flow_->error());
        }
        return python_types().affine_model(p[0], p[1], p[2], p[3], p[4], p[5]);
    }

    const DenseFlowOptions& options() const { return flow_->options(); }

  private:
    std::unique_ptr<DenseFlow> flow_;
    std::mutex busy_;
    bool frame_seen_ = false;
    // compute describes two frames at once and needs a separate buffer for each; push uses the
    // first alone.
    std::array<std::vector<std::uint8_t>, 2> scratch_;
};

} // namespace

void bind_dense_flow(py::module_& m) {
    // The Python defaults are read from here, so the class and the function both follow a change
    // to DenseFlowOptions.
    const DenseFlowOptions defaults;
    py::class_<PythonDenseFlow> cls(m, "DenseFlow", R"doc(
The dense 2-D flow of a sequence (or of pairs): a vector at every pixel, from each frame to the next,
at the pixels of the earlier frame (the point at (x, y) of the earlier frame is at (x + u, y + v) in
the later one). The work runs without the GIL, on the calling thread and, with ``threads`` above 1,
on threads of this object's own, in bands of rows, with the same results as on one.)doc");
    cls.def(
        py::init<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int64_t>(),
        py::kw_only(),
        py::arg("finest_level") = defaults.finest_level,
        py::arg("patch_stride") = defaults.patch_stride,
        py::arg("iterations") = defaults.iterations,
        py::arg("smoothing") = defaults.smoothing,
        py::arg("threads") = defaults.threads,
        "finest_level: 0 (full resolution) .. 8; patch_stride: 1..8; iterations: 1..64; smoothing: 0..16 "
        "(the reach of the confidence-weighted average of each level's flow); threads: 1..64 (the threads "
        "a pair is computed on). ValueError out of range.");
    cls.def(
        "compute",
        &PythonDenseFlow::compute,
        py::arg("prev"),
        py::arg("next"),
        "The flow from prev to next: float32 (lines, columns, 2). TypeError or ValueError for frames that "
        "are not 2-D uint8 arrays of one shape.");
    cls.def("push",
            &PythonDenseFlow::push,
            py::arg("frame"),
            "The next frame of the sequence; True from the second frame on, when `flow` holds the flow from "
            "the frame before. A frame of another shape than the ones before raises ValueError.");
    cls.def("reset", &PythonDenseFlow::reset, "Forgets the sequence (the next frame starts a new one).");
    cls.def_property_readonly("flow",
                              &PythonDenseFlow::flow,
                              "The last flow, float32 (lines, columns, 2), or None before the first.");
    cls.def_property_readonly("confidence",
                              &PythonDenseFlow::confidence,
                              "Where the frames determined the last flow: float32 (lines, columns), 0..1.");
    cls.def(
        "fit_affine",
        &PythonDenseFlow::fit_affine,
        "The affine model of the last flow (AffineModel, FlowEngine.fit_affine's parameters), weighted by "
        "the confidence and robust to outliers. SingularFitError when the fit is singular, ValueError "
        "before the first flow.");
    cls.def_property_readonly("finest_level",
                              [](const PythonDenseFlow& f) { return f.options().finest_level; });
    cls.def_property_readonly("patch_stride",
                              [](const PythonDenseFlow& f) { return f.options().patch_stride; });
    cls.def_property_readonly("iterations", [](const PythonDenseFlow& f) { return f.options().iterations; });
    cls.def_property_readonly("smoothing", [](const PythonDenseFlow& f) { return f.options().smoothing; });
    cls.def_property_readonly("threads", [](const PythonDenseFlow& f) { return f.options().threads; });

    m.def(
        "dense_flow",
        [](py::handle prev,
           py::handle next,
           std::int32_t finest_level,
           std::int32_t patch_stride,
           std::int32_t iterations,
           std::int32_t smoothing,
           std::int64_t threads) {
            // A temporary object serves this one call, so bad options are refused before the
            // frames are looked at. The returned array holds its own copy and outlives it.
            PythonDenseFlow flow(finest_level, patch_stride, iterations, smoothing, threads);
            return flow.compute(prev, next);
        },
        py::arg("prev"),
        py::arg("next"),
        py::kw_only(),
        py::arg("finest_level") = defaults.finest_level,
        py::arg("patch_stride") = defaults.patch_stride,
        py::arg("iterations") = defaults.iterations,
        py::arg("smoothing") = defaults.smoothing,
        py::arg("threads") = defaults.threads,
        R"doc(The dense flow from prev to next (2-D uint8 arrays of one shape) as float32 (lines, columns, 2),
u then v, as cv2.calcOpticalFlowFarneback(prev, next, ...) returns it. Without the GIL, on the calling
thread and, with ``threads`` above 1 (to 64), as many threads in all, started for this call: the same
result as on one. A sequence of pairs is faster through a DenseFlow object, which keeps its threads.)doc");
}

} // namespace dravix::python
