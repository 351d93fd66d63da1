// The package's result tuples and exceptions, which live in Python (dravix/_results.py,
// dravix/_errors.py) so that they read and document as Python; the extension looks them up once.
#pragma once

#include <pybind11/pybind11.h>

#include <string>

namespace dravix::python {

struct PythonTypes {
    pybind11::handle flow_mean;
    pybind11::handle flow_variance;
    pybind11::handle spatial_mean;
    pybind11::handle spatial_variance;
    pybind11::handle energy_statistics;
    pybind11::handle affine_model;
    pybind11::handle mode_error;
    pybind11::handle singular_fit_error;
    pybind11::handle video_error;
};

// Imports them; called once when the extension loads. They stay referenced until the process ends.
void load_python_types();
const PythonTypes& python_types();

// Raises `type` with `message`.
[[noreturn]] void raise(pybind11::handle type, const std::string& message);

} // namespace dravix::python
