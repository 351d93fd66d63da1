/*
 * Looks up the package's Python classes once at load and keeps them in one process-wide table,
 * from which other code builds results and raises errors.
 */
#include "python_types.h"

namespace dravix::python {

namespace py = pybind11;

namespace {

PythonTypes types;

// Releasing the reference leaves no destructor to drop it at exit, when the interpreter may
// already be gone.
py::handle kept(const py::module_& module, const char* name) {
    return py::object(module.attr(name)).release(); // held for the life of the process
}

} // namespace

void load_python_types() {
    const py::module_ results = py::module_::import("dravix._results");
    const py::module_ errors = py::module_::import("dravix._errors");
    types.flow_mean = kept(results, "FlowMean");
    types.flow_variance = kept(results, "FlowVariance");
    types.spatial_mean = kept(results, "SpatialMean");
    types.spatial_variance = kept(results, "SpatialVariance");
    types.energy_statistics = kept(results, "EnergyStatistics");
    types.affine_model = kept(results, "AffineModel");
    types.mode_error = kept(errors, "ModeError");
    types.singular_fit_error = kept(errors, "SingularFitError");
    types.video_error = kept(errors, "VideoError");
}

const PythonTypes& python_types() {
    return types;
}

// Needs the GIL: error_already_set picks up the error just set and carries it through C++ back to
// Python.
void raise(py::handle type, const std::string& message) {
    PyErr_SetString(type.ptr(), message.c_str());
    throw py::error_already_set();
}

} // namespace dravix::python
