/*
 * Carries the Python calls on an engine over to its current buffers. Construction checks the
 * arguments and ends in restart(), which makes the first buffers. Frames, the frame count and the
 * statistics go through run(), which gives up the GIL and locks the buffers while the engine
 * works. Their results come back in the caller's locals and become Python objects or exceptions
 * only once run() has returned and the GIL is held again. view() does not use run(): it wraps
 * image memory without copying it.
 */
#include "python_engine.h"

#include "frame_input.h"
#include "python_types.h"

#include <dravix/image_view.h>

#include <array>
#include <limits>
#include <string_view>

namespace dravix::python {

namespace py = pybind11;

namespace {

// "'a', 'b' or 'c'" from the names of a mode table.
template <typename Table>
std::string choices(const Table& table) {
    std::string text;
    const std::size_t n = std::size(table);
    for (std::size_t i = 0; i < n; ++i) {
        // The test for the first name comes before the test for the last, so a table of one gives
        // 'a' with no "or"; two names give 'a' or 'b'.
        text += (i == 0 ? "'" : i + 1 == n ? " or '" : ", '") + std::string(table[i].name) + "'";
    }
    return text;
}

ComputationMode mode_named(const std::string& name) {
    if (const auto mode = computation_mode_named(name)) {
        return *mode;
    }
    throw py::value_error("mode must be one of " + choices(computation_mode_table) + ", got '" + name + "'");
}

TemporalFilter filter_named(const std::string& name) {
    if (const auto filter = temporal_filter_named(name)) {
        return *filter;
    }
    throw py::value_error("temporal must be " + choices(temporal_filter_table) + ", got '" + name + "'");
}

// Returns the value unchanged and still 64 bits wide, so that checked_area can test it before it
// is narrowed.
std::int64_t checked_size(const char* name, std::int64_t value) {
    if (value <= 0) {
        throw py::value_error(std::string(name) + " must be a positive number of pixels, got " +
                              std::to_string(value));
    }
    return value;
}

// The engine's limit, checked before the sizes are narrowed to the engine's 32 bits.
void checked_area(std::int64_t columns, std::int64_t lines) {
    // Each side is tested before the product is formed, so sides such as 2^40 by 2^40 are refused
    // without overflowing the 64-bit multiplication.
    if (columns > max_image_pixels || lines > max_image_pixels || columns * lines > max_image_pixels) {
        throw py::value_error("a frame of " + std::to_string(columns) + "x" + std::to_string(lines) +
                              " pixels is larger than the engine takes (" + std::to_string(max_image_pixels) +
                              " pixels)");
    }
}

} // namespace

py::dtype dtype_of(ElementType element) {
    switch (element) {
    case ElementType::u8:
        return py::dtype::of<std::uint8_t>();
    case ElementType::s16:
        return py::dtype::of<std::int16_t>();
    case ElementType::f32:
        // f32 leaves the switch for the return below it, which gives every path a result.
        break;
    }
    return py::dtype::of<float>();
}

// No constructor is bound, so Python code cannot make one. The shared_ptr holder lets restart()
// hand Python a share of the same buffers.
void bind_engine_buffers(py::module_& module) {
    py::class_<EngineBuffers, std::shared_ptr<EngineBuffers>>(
        module, "_EngineImages", "The images of one engine configuration: the base of its image views.");
}

// Members are initialised in the order the class declares them, so a refused setting is reported
// before an unknown mode, then the filter, and the sizes last.
PythonEngine::PythonEngine(std::int64_t columns,
                           std::int64_t lines,
                           const std::string& mode,
                           const std::string& temporal,
                           double minvalidtimederiv,
                           double minvalidgrad,
                           double minvalidflowmag,
                           double timesmoothdecay)
    : settings{checked_threshold("minvalidtimederiv", minvalidtimederiv),
               checked_threshold("minvalidgrad", minvalidgrad),
               checked_threshold("minvalidflowmag", minvalidflowmag),
               checked_decay(timesmoothdecay)},
      mode_(mode_named(mode)), filter_(filter_named(temporal)) {
    checked_area(checked_size("columns", columns), checked_size("lines", lines));
    columns_ = static_cast<std::int32_t>(columns);
    lines_ = static_cast<std::int32_t>(lines);
    restart();
}

void PythonEngine::restart() {
    // Built in a local first: if the allocation or the cast throws, buffers_ and owner_ both still
    // refer to the previous engine.
    auto buffers = std::make_shared<EngineBuffers>(columns_, lines_, mode_, filter_, settings);
    owner_ = py::cast(buffers);
    buffers_ = std::move(buffers);
}

template <typename Work>
void PythonEngine::run(Work&& work) const {
    // The buffers are held here, so that a restart on another thread cannot free them under the work.
    const std::shared_ptr<EngineBuffers> buffers = buffers_;
    // Copied while the GIL is still held, as Python code may change the settings once it is
    // released.
    const Settings current = settings;
    const py::gil_scoped_release unlocked;
    // Locked only after the GIL is released. A thread waiting here with the GIL would deadlock
    // with the one inside, which needs the GIL back to finish. On the way out the lock goes first,
    // then the GIL returns.
    const std::lock_guard<std::mutex> lock(buffers->busy);
    buffers->engine.set_settings(current);
    work(*buffers);
}

void PythonEngine::process(py::handle frame) {
    // Made and destroyed outside run(), because taking and releasing a Python buffer needs the
    // GIL.
    const FrameInput input(frame, columns_, lines_);
    bool processed = false;
    run([&](EngineBuffers& buffers) {
        // describe() belongs inside run(), since it may fill scratch, which the lock protects.
        processed = buffers.engine.process_frame(input.describe(buffers.scratch));
    });
    if (!processed) {
        throw std::runtime_error("the engine refused a frame of its own size"); // the input checks exclude it
    }
}

std::int32_t PythonEngine::framecount() const {
    std::int32_t count = 0;
    // Taking the lock means the count waits for a frame in progress on another thread.
    run([&](EngineBuffers& buffers) { count = buffers.engine.framecount(); });
    return count;
}

py::array PythonEngine::view(ImageId id) const {
    const ImageInfo& info = info_of(id);
    // With no strides given, numpy takes the rows as contiguous. Passing owner_ as the base makes
    // the array refer to the image and keep its buffers alive. The id must be a served image, as
    // the other entries are null.
    py::array array(dtype_of(info.element),
                    {py::ssize_t{lines_}, py::ssize_t{columns_}},
                    buffers_->image_data[index_of(id)],
                    owner_);
    // pybind11 marks an array over such a base as writeable, so the flag is cleared by hand.
    py::detail::array_proxy(array.ptr())->flags &= ~py::detail::npy_api::NPY_ARRAY_WRITEABLE_;
    return array;
}

void PythonEngine::require(Statistic statistic) const {
    // Runs before run(), with the GIL held, so a refused statistic raises without waiting for the
    // engine.
    if (!serves(mode_, statistic)) {
        raise(python_types().mode_error, info_of(statistic).refusal);
    }
}

py::object PythonEngine::flow_mean() {
    require(Statistic::flow_mean);
    double h = 0.0;
    double v = 0.0;
    run([&](EngineBuffers& b) { b.engine.flow_mean(b.engine.horzflow(), b.engine.vertflow(), h, v); });
    return python_types().flow_mean(h, v);
}

py::object PythonEngine::flow_variance() {
    require(Statistic::flow_variance);
    double h = 0.0;
    double v = 0.0;
    run([&](EngineBuffers& b) { b.engine.flow_variance(b.engine.horzflow(), b.engine.vertflow(), h, v); });
    return python_types().flow_variance(h, v);
}

py::object PythonEngine::spatial_mean() {
    require(Statistic::spatial_mean);
    double x = 0.0;
    double y = 0.0;
    run([&](EngineBuffers& b) { b.engine.spatial_mean(b.engine.flowmagnitude(), x, y); });
    return python_types().spatial_mean(x, y);
}

py::object PythonEngine::spatial_variance() {
    require(Statistic::spatial_variance);
    double x = 0.0;
    double y = 0.0;
    run([&](EngineBuffers& b) { b.engine.spatial_variance(b.engine.flowmagnitude(), x, y); });
    return python_types().spatial_variance(x, y);
}

py::object PythonEngine::energy_statistics() {
    require(Statistic::energy_statistics);
    // The six values are handed to the result tuple by position, so their order here must match
    // its fields.
    std::array<double, 6> s{};
    run([&](EngineBuffers& b) { b.engine.energy_statistics(s); });
    return python_types().energy_statistics(s[0], s[1], s[2], s[3], s[4], s[5]);
}

py::object PythonEngine::fit_affine() {
    require(Statistic::affine_model);
    std::array<float, 6> p{};
    bool fitted = false;
    run([&](EngineBuffers& b) { fitted = b.engine.fit_affine_model(p); });
    // The outcome is carried out of run() as a flag because raising needs the GIL; p is read only
    // when the fit succeeded.
    if (!fitted) {
        raise(python_types().singular_fit_error, affine_model_undetermined);
    }
    return python_types().affine_model(p[0], p[1], p[2], p[3], p[4], p[5]);
}

} // namespace dravix::python
