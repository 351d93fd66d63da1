// The dense flow in Python: dravix.dense_flow(prev, next, **options) and the DenseFlow class for
// sequences.
#pragma once

#include <pybind11/pybind11.h>

namespace dravix::python {

void bind_dense_flow(pybind11::module_& m);

} // namespace dravix::python
