// A walk through Dravix from JScript: create the component by its ProgID, read the defaults, see a
// refused setting as the exception describes it, list the modes, create the engine, submit frames,
// read result images and statistics, and destroy the engine.
//
//   cscript //nologo walkthrough.js
//
// Every check prints one line; the last line is the verdict and the exit code counts the failures.
var failures = 0;

function check(name, actual, expected) {
    if (actual === expected) {
        WScript.Echo("ok    " + name + ": " + actual);
    } else {
        WScript.Echo("FAIL  " + name + ": got " + actual + ", expected " + expected);
        failures++;
    }
}

// Single-precision settings arrive widened to double: 0.1 comes back as 0.10000000149011612.
function checkSingle(name, actual, expected) {
    if (Math.abs(actual - expected) < 1e-7 * Math.abs(expected)) {
        WScript.Echo("ok    " + name + ": " + actual + " (" + expected + " in single precision)");
    } else {
        WScript.Echo("FAIL  " + name + ": got " + actual + ", expected " + expected + " in single precision");
        failures++;
    }
}

// The HRESULT of a refusal as unsigned hexadecimal, as the headers write it.
function hresult(e) {
    return (e.number < 0 ? e.number + 0x100000000 : e.number).toString(16).toUpperCase();
}

// Runs `action`, which must be refused, and checks the exception.
function checkRefused(name, action, code, message) {
    try {
        action();
        check(name + ": refused", false, true);
    } catch (e) {
        check(name + ": number", hresult(e), code);
        check(name + ": description", e.description, message);
    }
}

function oneLine(text) {
    return text.replace(/\n/g, "|");
}

var dravix = new ActiveXObject("Dravix.CoDravix");

// A new object's settings.
check("lines", dravix.lines, 128);
check("columns", dravix.columns, 128);
check("timederivative_mode", dravix.timederivative_mode, "recursive");
check("computation_mode", dravix.computation_mode, "all");
checkSingle("minvalidtimederiv", dravix.minvalidtimederiv, 2);
checkSingle("minvalidgrad", dravix.minvalidgrad, 10);
checkSingle("minvalidflowmag", dravix.minvalidflowmag, 0.1);
checkSingle("timesmoothdecay", dravix.timesmoothdecay, 0.5);

// A refused setting throws the error the component recorded, and changes nothing.
checkRefused("lines = 0", function () { dravix.lines = 0; }, "80070057",
             "Number of lines must be a positive integer");
checkRefused("timesmoothdecay = 1", function () { dravix.timesmoothdecay = 1; }, "80070057",
             "Value must be between 0 and 1");
checkRefused("timederivative_mode = \"Batch\"", function () { dravix.timederivative_mode = "Batch"; },
             "80004005", "Invalid Mode");
check("lines after the refusal", dravix.lines, 128);

// The mode names, each followed by a line feed (shown here as |).
check("list_timederivative_modes", oneLine(dravix.list_timederivative_modes()), "recursive|batch|");
check("list_computation_modes", oneLine(dravix.list_computation_modes()),
      "spacetimederivatives|changedetection|crossproducts|squaredgradient|flowvalidation|flowmagnitude|dravix|all|");

// Size and modes, then the engine.
dravix.lines = 32;
dravix.columns = 40;
dravix.computation_mode = "flowmagnitude";
dravix.timesmoothdecay = 0.25;
checkSingle("timesmoothdecay", dravix.timesmoothdecay, 0.25);
dravix.create_dravix();
checkRefused("computation_mode while created", function () { dravix.computation_mode = "flowmagnitude"; },
             "80004005", "Object is already initialized. To use a different mode you must create a new one.");
checkRefused("second create_dravix", function () { dravix.create_dravix(); }, "80004005",
             "Object already initialized");
// Frames are two-dimensional byte arrays, columns by lines. A JScript array is an object, not an
// array; the arrays other components return hold Variants.
checkRefused("a JScript array as a frame", function () { dravix.process_data([1, 2, 3, 4]); }, "80070057",
             "Invalid Input Argument");
var dictionary = new ActiveXObject("Scripting.Dictionary");
dictionary.Add("first", 1);
dictionary.Add("second", 2);
checkRefused("an array of Variants as a frame", function () { dravix.process_data(dictionary.Keys()); },
             "80070057", "Invalid Data Type");

// Result images and statistics arrive as typed arrays, which this script host can neither index nor
// even apply typeof to; it can pass them on. Handed back as frames, they show what they are: the
// byte mask of the frame size is taken, other arrays are arrays of the wrong type (a value that is no
// array at all would be an "Invalid Input Argument").
var mask = dravix.validdatamask;
dravix.process_data(mask);
dravix.process_data(dravix.validdatamask);
check("validdatamask taken as a frame", true, true);
checkRefused("timederiv as a frame", function () { dravix.process_data(dravix.timederiv); }, "80070057",
             "Invalid Data Type");
checkRefused("flowmagnitude as a frame", function () { dravix.process_data(dravix.flowmagnitude); },
             "80070057", "Invalid Data Type");

// "flowmagnitude" serves the spatial statistics, not the flow ones.
var spatialMean = dravix.get_spatial_mean();
checkRefused("get_spatial_mean as a frame", function () { dravix.process_data(spatialMean); }, "80070057",
             "Invalid Data Type");
checkRefused("get_energy_statistics as a frame",
             function () { dravix.process_data(dravix.get_energy_statistics()); }, "80070057",
             "Invalid Data Type");
checkRefused("get_flow_mean in mode flowmagnitude", function () { dravix.get_flow_mean(); }, "80004005",
             "Computation mode does not allow flow mean computation.");
// Frames without texture leave the affine model undetermined.
checkRefused("adjust_affine_model", function () { dravix.adjust_affine_model(); }, "80004005",
             "Affine model cannot be determined for this frame.");

// A new size is accepted while created; the engine must then be rebuilt.
dravix.lines = 36;
check("lines while created", dravix.lines, 36);
checkRefused("process_data after a size change", function () { dravix.process_data(mask); }, "80004005",
             "Critical properties have changed. Object must be re-created.");
checkRefused("validdatamask after a size change", function () { return dravix.validdatamask; }, "80004005",
             "Critical properties have changed. Object must be re-created.");
dravix.destroy_dravix();
// Destroying an engine that is gone succeeds; the message stays in the error object only.
dravix.destroy_dravix();
dravix.create_dravix();
dravix.destroy_dravix();
dravix = null;

WScript.Echo(failures === 0 ? "walkthrough passed" : "walkthrough failed: " + failures);
WScript.Quit(failures);
