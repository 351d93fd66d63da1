// dravix._dravix: the engine, its tables and the video reader, as the dravix package re-exports them.
#include "dense_binding.h"
#include "engine_binding.h"
#include "python_engine.h"
#include "python_types.h"
#include "video_reader.h"

#include <dravix/images.h>
#include <dravix/modes.h>
#include <dravix/statistics.h>
#include <dravix/version.h>

#include <pybind11/numpy.h>

#include <string>

namespace py = pybind11;

namespace {

template <typename Table>
py::tuple names_of(const Table& table) {
    py::list names;
    for (const auto& row : table) {
        names.append(std::string(row.name));
    }
    return py::tuple(names);
}

} // namespace

PYBIND11_MODULE(_dravix, m) {
    m.doc() = "The Dravix image-motion engine (the compiled core of the dravix package).";
    dravix::python::load_python_types();

    m.attr("__version__") = dravix::version();
    m.attr("COMPUTATION_MODES") = names_of(dravix::computation_mode_table);
    m.attr("TEMPORAL_FILTERS") = names_of(dravix::temporal_filter_table);

    // Served image name -> numpy dtype, in table order.
    py::dict images;
    for (const dravix::ImageInfo& info : dravix::image_table) {
        if (info.served) {
            images[py::str(std::string(info.name))] = dravix::python::dtype_of(info.element);
        }
    }
    m.attr("IMAGES") = images;

    // Statistic (by its FlowEngine method) -> the names of the modes that serve it.
    py::dict statistics;
    for (const dravix::StatisticInfo& info : dravix::statistics_table) {
        py::list modes;
        for (const dravix::ComputationModeInfo& mode : dravix::computation_mode_table) {
            if (dravix::serves(mode.mode, info.statistic)) {
                modes.append(std::string(mode.name));
            }
        }
        statistics[dravix::python::method_of(info.statistic)] = py::tuple(modes);
    }
    m.attr("STATISTICS") = statistics;

    dravix::python::bind_engine(m);
    dravix::python::bind_video_reader(m);
    dravix::python::bind_dense_flow(m);
}
