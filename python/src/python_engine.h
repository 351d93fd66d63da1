// PythonEngine: what dravix.FlowEngine is on the C++ side. It owns the current EngineBuffers through
// a small Python object (the base of every image view it hands out), keeps the settings as Python
// sees them and passes them to the engine when an operation reads them, and runs frames and
// statistics without the GIL.
#pragma once

#include "engine_buffers.h"
#include "settings.h"

#include <dravix/images.h>
#include <dravix/modes.h>
#include <dravix/statistics.h>

#include <pybind11/pybind11.h>
#include <pybind11/numpy.h>

#include <cstdint>
#include <memory>
#include <string>

namespace dravix::python {

// The numpy dtype of the engine's element type.
pybind11::dtype dtype_of(ElementType element);

class PythonEngine {
  public:
    // Checks every argument before anything is allocated: ValueError for a size that is not
    // positive or too large, an unknown mode or filter name and a refused setting.
    PythonEngine(std::int64_t columns,
                 std::int64_t lines,
                 const std::string& mode,
                 const std::string& temporal,
                 double minvalidtimederiv,
                 double minvalidgrad,
                 double minvalidflowmag,
                 double timesmoothdecay,
                 std::int64_t threads);

    void process(pybind11::handle frame);
    // Starts a new frame sequence with the current settings (timesmoothdecay included) in new images;
    // the views handed out before keep the old ones.
    void restart();

    // A read-only view of a served image.
    pybind11::array view(ImageId id) const;

    pybind11::object flow_mean();
    pybind11::object flow_variance();
    pybind11::object spatial_mean();
    pybind11::object spatial_variance();
    pybind11::object energy_statistics();
    pybind11::object fit_affine();

    std::int32_t columns() const { return columns_; }
    std::int32_t lines() const { return lines_; }
    ComputationMode mode() const { return mode_; }
    TemporalFilter temporal() const { return filter_; }
    std::int32_t framecount() const;
    std::int32_t threads() const { return threads_; }

    Settings settings;

  private:
    // Raises ModeError with the statistics table's message when the mode does not serve `statistic`.
    void require(Statistic statistic) const;
    // Runs `work(engine)` on the current engine, with its settings passed, without the GIL.
    template <typename Work>
    void run(Work&& work) const;

    ComputationMode mode_;
    TemporalFilter filter_;
    std::int32_t columns_ = 0;
    std::int32_t lines_ = 0;
    std::int32_t threads_ = 1; // the threads one frame runs on
    std::shared_ptr<EngineBuffers> buffers_;
    pybind11::object owner_; // the Python object that holds buffers_ for the views
};

// Registers the class that holds EngineBuffers for the views; before any PythonEngine is made.
void bind_engine_buffers(pybind11::module_& module);

} // namespace dravix::python
