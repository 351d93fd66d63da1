/*
 * Configures the engine when the object is built, then records where each served image starts, so
 * that a view can later be made without asking the engine.
 */
#include "engine_buffers.h"

#include "settings.h"

#include <pybind11/pybind11.h>

#include <utility>

namespace dravix::python {

namespace {

template <std::size_t... K>
std::array<const void*, image_count> served_data(const FlowEngine& engine, std::index_sequence<K...>) {
    // Addresses are stored by image index, not by K; the entries of images that are not served
    // keep their initial null.
    std::array<const void*, image_count> data{};
    ((data[index_of(served_images[K])] = engine.view<served_images[K]>().data), ...);
    return data;
}

} // namespace

EngineBuffers::EngineBuffers(std::int32_t columns,
                             std::int32_t lines,
                             ComputationMode mode,
                             TemporalFilter filter,
                             const Settings& settings) {
    if (!engine.configure(columns, lines, mode, filter, settings)) {
        // The error_already_set thrown next picks up the error set here, so construction needs the
        // GIL.
        PyErr_Format(PyExc_MemoryError, "cannot allocate the images of a %dx%d engine", columns, lines);
        throw pybind11::error_already_set();
    }
    image_data = served_data(engine, std::make_index_sequence<served_image_count>{});
}

} // namespace dravix::python
