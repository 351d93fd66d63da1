// Registers dravix.FlowEngine.
#pragma once

#include <dravix/statistics.h>

#include <pybind11/pybind11.h>

namespace dravix::python {

// The FlowEngine method that computes a statistic.
const char* method_of(Statistic statistic);

void bind_engine(pybind11::module_& module);

} // namespace dravix::python
