// dravix.FlowEngine as Python sees it: constructor, process, restart, the settings, one read-only
// attribute per served image of the image table, and the statistics.
#include "engine_binding.h"

#include "checked_self.h"
#include "python_engine.h"

#include <dravix/images.h>
#include <dravix/modes.h>

#include <string>

namespace dravix::python {

namespace py = pybind11;

namespace {

// The signature in this text is written by hand, while bind_engine takes the real defaults from
// Settings and the name tables. A changed default therefore has to be changed here as well.
const char* const class_doc = R"(The image-motion engine for frames of one size.

FlowEngine(columns, lines, mode="all", temporal="recursive", minvalidtimederiv=2.0,
           minvalidgrad=10.0, minvalidflowmag=0.1, timesmoothdecay=0.5)

Any positive size is taken (columns need not be a multiple of 4). ``mode`` is one of
``dravix.COMPUTATION_MODES`` and ``temporal`` one of ``dravix.TEMPORAL_FILTERS``.

Each result image is a read-only attribute named after it (``engine.horzflow``, ...): a numpy view
of shape (lines, columns) onto the engine's own buffer. The next ``process`` overwrites what every
view shows; ``view.copy()`` or ``np.array(view)`` keeps a frame's result. A view keeps the images it
shows alive, after the engine is deleted or restarted too.

Frames and statistics run without the GIL, so engines on separate threads run in parallel. Calls
on one engine from several threads are taken one at a time.)";

// Carries the Python name as a type, because checked takes it as a template argument. It ends up
// in the TypeError for an object whose __init__ never ran: "this FlowEngine was never
// initialised".
struct EngineName {
    static constexpr const char* name = "FlowEngine";
};

// Gives the lambdas below the same check that checked gives to member functions. They take a plain
// handle for this reason: with a PythonEngine& parameter, pybind11 would do the conversion itself
// and the check would be bypassed.
PythonEngine& engine_of(py::handle self) {
    return checked_self<PythonEngine>(self, EngineName::name);
}

// Defines one read-write attribute over a float member of Settings; the member pointer lets a
// single template serve all four. The setter stores what check returns, so a check that throws
// leaves the old value in place. The getter uses shown_value, as the constructor's defaults do, so
// both present a setting in the same way.
template <typename Getter>
void def_setting(
    py::class_<PythonEngine>& cls, const char* name, float Settings::*field, Getter check, const char* doc) {
    cls.def_property(
        name,
        [field](py::handle e) { return shown_value(engine_of(e).settings.*field); },
        [field, check](py::handle e, double value) { engine_of(e).settings.*field = check(value); },
        doc);
}

} // namespace

// Gives the Python method name of a statistic, which is its table name except that affine_model
// becomes "fit_affine". The pointer refers to static text and must not be freed.
const char* method_of(Statistic statistic) {
    // The table's names are string literals, so their data ends in a NUL.
    return statistic == Statistic::affine_model ? "fit_affine" : info_of(statistic).name.data();
}

// Registers the class and all its members. Whatever takes a self here goes through checked or
// engine_of, and a new member must do the same, or an object made by __new__ alone would reach C++
// code without a constructed engine.
void bind_engine(py::module_& module) {
    bind_engine_buffers(module);
    const Settings defaults;
    py::class_<PythonEngine> cls(module, "FlowEngine", class_doc);
    // The types stand in the order of the py::arg list below and must be changed together with it.
    // Sizes are 64-bit so that a number such as 5000000000 still reaches PythonEngine's
    // constructor; with a 32-bit parameter pybind11 would reject the call as a mismatch of
    // argument types.
    cls.def(py::init<std::int64_t,
                     std::int64_t,
                     const std::string&,
                     const std::string&,
                     double,
                     double,
                     double,
                     double>(),
            py::arg("columns"),
            py::arg("lines"),
            py::arg("mode") = std::string(name_of(ComputationMode::all)),
            py::arg("temporal") = std::string(name_of(TemporalFilter::recursive)),
            py::arg("minvalidtimederiv") = shown_value(defaults.minvalidtimederiv),
            py::arg("minvalidgrad") = shown_value(defaults.minvalidgrad),
            py::arg("minvalidflowmag") = shown_value(defaults.minvalidflowmag),
            py::arg("timesmoothdecay") = shown_value(defaults.timesmoothdecay));

    cls.def("process",
            checked<EngineName>(&PythonEngine::process),
            py::arg("frame"),
            R"(Runs one frame: a 2-D uint8 array of shape (lines, columns), or any 2-D buffer of
unsigned bytes. Rows of consecutive bytes are read in place, however far apart; other layouts are
copied first. The frame is read during the call only. TypeError for another element type, ValueError
for another number of dimensions or shape.)");
    cls.def("restart",
            checked<EngineName>(&PythonEngine::restart),
            R"(Starts a new frame sequence with the current settings, timesmoothdecay included, in new
images. Views taken before keep showing the old images, which no frame changes any more.)");

    // The lambda adds the setting's name to the shared threshold check, which def_setting calls
    // with the value alone.
    def_setting(
        cls,
        "minvalidtimederiv",
        &Settings::minvalidtimederiv,
        [](double v) { return checked_threshold("minvalidtimederiv", v); },
        "Smallest time derivative of a valid pixel (> 0); acts from the next frame.");
    def_setting(
        cls,
        "minvalidgrad",
        &Settings::minvalidgrad,
        [](double v) { return checked_threshold("minvalidgrad", v); },
        "Smallest squared gradient of a valid pixel (> 0); acts from the next frame.");
    def_setting(
        cls,
        "minvalidflowmag",
        &Settings::minvalidflowmag,
        [](double v) { return checked_threshold("minvalidflowmag", v); },
        "Smallest flow magnitude of a valid pixel (> 0); acts from the next frame.");
    // checked_decay takes just the value, so it is passed without a lambda. A new decay reads back
    // at once, although the running sequence keeps the old one until restart().
    def_setting(
        cls,
        "timesmoothdecay",
        &Settings::timesmoothdecay,
        checked_decay,
        "Weight of the past in the recursive time smoothing, in (0, 1); acts from the next restart().");

    cls.def_property_readonly("columns", checked<EngineName>(&PythonEngine::columns), "Pixels per row.");
    cls.def_property_readonly("lines", checked<EngineName>(&PythonEngine::lines), "Rows per frame.");
    // Rows come first, as in a numpy shape, while the constructor takes columns first:
    // FlowEngine(640, 480) has the shape (480, 640).
    cls.def_property_readonly(
        "shape",
        [](py::handle self) {
            const PythonEngine& e = engine_of(self);
            return py::make_tuple(e.lines(), e.columns());
        },
        "(lines, columns).");
    cls.def_property_readonly(
        "mode",
        [](py::handle self) {
            const PythonEngine& e = engine_of(self);
            return std::string(name_of(e.mode()));
        },
        "The computation mode's name.");
    cls.def_property_readonly(
        "temporal",
        [](py::handle self) {
            const PythonEngine& e = engine_of(self);
            return std::string(name_of(e.temporal()));
        },
        "The temporal filter's name.");
    cls.def_property_readonly("framecount",
                              checked<EngineName>(&PythonEngine::framecount),
                              "Frames processed since the last (re)start.");

    // One attribute per served image, from the image table.
    for (const ImageInfo& info : image_table) {
        // Images not marked as served get no attribute, so the table alone decides what Python can
        // see.
        if (info.served) {
            // The getter outlives the loop, so it captures the identifier by value and not the
            // loop's reference. The name and doc strings die with each iteration, which is fine
            // because pybind11 copies them during the call.
            const ImageId id = info.id;
            const std::string doc =
                "The " + std::string(info.name) +
                " image: a read-only view (lines, columns), overwritten by the next frame.";
            cls.def_property_readonly(
                std::string(info.name).c_str(),
                [id](py::handle e) { return engine_of(e).view(id); },
                doc.c_str());
        }
    }

    // The statistics take their names from method_of, so that Python's names stay in step with the
    // table.
    cls.def(method_of(Statistic::flow_mean),
            checked<EngineName>(&PythonEngine::flow_mean),
            "Mean normal flow over the valid pixels: FlowMean(horizontal, vertical).");
    // Depends on an earlier call: the means it measures about are those of the last flow_mean, so
    // that method comes first.
    cls.def(method_of(Statistic::flow_variance),
            checked<EngineName>(&PythonEngine::flow_variance),
            "Population variance of the flow about the last flow_mean's means: FlowVariance(horizontal, "
            "vertical).");
    cls.def(method_of(Statistic::spatial_mean),
            checked<EngineName>(&PythonEngine::spatial_mean),
            "Centroid of the flow magnitude: SpatialMean(x, y).");
    cls.def(method_of(Statistic::spatial_variance),
            checked<EngineName>(&PythonEngine::spatial_variance),
            "Second central moments of the flow magnitude about its centroid: SpatialVariance(x, y).");
    cls.def(method_of(Statistic::energy_statistics),
            checked<EngineName>(&PythonEngine::energy_statistics),
            "Energy, centroid and second central moments of the squared time derivative: EnergyStatistics.");
    // The origin lies at the image centre and y' grows upwards: in a 640 by 480 frame, the pixel
    // (0, 0) has x' = -320 and y' = 240.
    cls.def(method_of(Statistic::affine_model),
            checked<EngineName>(&PythonEngine::fit_affine),
            R"(Fits u = p1 x' + p2 y' + p3, w = p4 x' + p5 y' + p6 (x' = x - columns/2,
y' = lines/2 - y) to the current products: AffineModel. SingularFitError when the normal equations are
singular.)");
    // Shows size, mode and filter, as in dravix.FlowEngine(640, 480, mode='all',
    // temporal='recursive'). The thresholds and the decay are left out, so the text does not
    // rebuild an engine whose settings were changed.
    cls.def("__repr__", [](py::handle self) {
        const PythonEngine& e = engine_of(self);
        return "dravix.FlowEngine(" + std::to_string(e.columns()) + ", " + std::to_string(e.lines()) +
               ", mode='" + std::string(name_of(e.mode())) + "', temporal='" +
               std::string(name_of(e.temporal())) + "')";
    });
}

} // namespace dravix::python
