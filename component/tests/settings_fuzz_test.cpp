// Seeded sequences of settings writes, lifecycle calls, frames, statistics and result reads on one
// object at a time. Each call is judged twice: against the documented rules (a model of the
// settings and the state), and, for every result, against a fresh object that received only the
// calls the first one accepted, in the same order: a refusal must change nothing. Values include
// huge and negative sizes, NaN, infinities, denormals, every mode name and near misses, null BSTRs
// and BSTRs with NULs inside. DRAVIX_SETTINGS_SEQUENCES (200) and DRAVIX_FUZZ_SECONDS (60) bound
// the run; DRAVIX_FUZZ_SEED repeats one.
#include "frame_fixture.h"
#include "image_digest.h"
#include "random_source.h"
#include "result_images.h"
#include "run_options.h"

#include <chrono>
#include <cinttypes>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace dravix::test {
namespace {

// Drives one object through random calls and judges each answer. For every step the test draws an
// Op from Sequences, which looks at the Model so that frames get the right size; expect then
// predicts the answer and moves the Model on, and apply makes the call and packs what it left into
// an Outcome. Where the Model cannot know the result, the same Op is applied to a new object that
// has first been given the accepted Ops. The Model has to start together with its object and see
// the same calls in the same order, or its predictions no longer describe that object.
enum class Kind {
    put_lines,
    put_columns,
    put_computation_mode,
    put_timederivative_mode,
    put_threshold,
    put_decay,
    create,
    destroy,
    frame,     // process_data
    raw_frame, // _process_data
    statistic,
    image,
    all_images, // the sixteen lent images at once
    settings,   // every getter
};

// One call with its arguments held by value, so that it can be kept in a list and applied again to
// another object later. Which fields count depends on kind; the rest keep their defaults, apart
// from the frame size and time, which next fills in for every kind.
struct Op {
    Kind kind = Kind::settings;
    // As an index it is used unchecked by apply and expect, so it must stay within the table that
    // kind selects.
    LONG number = 0;    // a size, or which threshold, statistic or image
    float value = 0.0f; // a threshold or the decay
    std::wstring text;  // a mode name, NULs and all
    bool null_text = false;
    LONG columns = 0; // a frame's size and time
    LONG lines = 0;
    int t = 0;
};

// What a call left: its HRESULT, the message recorded, and what it returned.
struct Outcome {
    // Two outcomes are equal only if every member is. Results are held as bytes, so a NaN equals a
    // NaN with the same bits, while 0.0f and -0.0f differ.
    HRESULT hr = S_OK;
    bool recorded = false;
    std::wstring message;
    std::vector<std::uint8_t> data;
    bool operator==(const Outcome&) const = default;
};

using Statistic = HRESULT (STDMETHODCALLTYPE IDravix::*)(VARIANT*);
struct StatisticMethod {
    Statistic call;
    const char* refusal;
    std::vector<std::wstring> modes; // those that serve it
};
// The order matters: the test recognises the affine model by index 0. The mode
// spacetimederivatives is in none of the lists, so under it each of these calls is expected to be
// refused.
const StatisticMethod statistics[] = {
    {&IDravix::adjust_affine_model,
     msg::mode_refuses_affine_model,
     {L"changedetection",
      L"crossproducts",
      L"squaredgradient",
      L"flowvalidation",
      L"flowmagnitude",
      L"dravix",
      L"all"}},
    {&IDravix::get_flow_mean, msg::mode_refuses_flow_mean, {L"dravix", L"all"}},
    {&IDravix::get_flow_var, msg::mode_refuses_flow_variance, {L"dravix", L"all"}},
    {&IDravix::get_spatial_mean, msg::mode_refuses_spatial_mean, {L"flowmagnitude", L"all"}},
    {&IDravix::get_spatial_var, msg::mode_refuses_spatial_variance, {L"flowmagnitude", L"all"}},
    {&IDravix::get_energy_statistics,
     msg::mode_refuses_energy_statistics,
     {L"changedetection", L"flowvalidation", L"flowmagnitude", L"dravix", L"all"}},
};

using FloatPutter = HRESULT (STDMETHODCALLTYPE IDravix::*)(float);
using FloatGetter = HRESULT (STDMETHODCALLTYPE IDravix::*)(float*);
// Indexed by Op::number, in the same order as Model::thresholds; a new threshold needs an entry in
// both and a wider draw in Sequences::next.
const FloatPutter threshold_puts[] = {
    &IDravix::put_minvalidtimederiv, &IDravix::put_minvalidgrad, &IDravix::put_minvalidflowmag};
const FloatGetter threshold_gets[] = {
    &IDravix::get_minvalidtimederiv, &IDravix::get_minvalidgrad, &IDravix::get_minvalidflowmag};

// The spellings the model accepts. They are also the raw material for the near misses that
// Sequences::name makes.
const wchar_t* const computation_names[] = {L"spacetimederivatives",
                                            L"changedetection",
                                            L"crossproducts",
                                            L"squaredgradient",
                                            L"flowvalidation",
                                            L"flowmagnitude",
                                            L"dravix",
                                            L"all"};
const wchar_t* const timederivative_names[] = {L"recursive", L"batch"};

// The settings and state as the documented rules keep them.
struct Model {
    // A create may come before any size is written, so these starting sizes count: the frames that
    // follow are then 128 by 128.
    LONG lines = 128;
    LONG columns = 128;
    std::wstring computation = L"all";
    std::wstring timederivative = L"recursive";
    float thresholds[3] = {2.0f, 10.0f, 0.1f};
    float decay = 0.5f;
    bool created = false;
    // Set by every accepted size write, even one that repeats the old value, and cleared only by a
    // successful create. After create, put_lines(5), a frame is refused; a second create is
    // refused too, so destroy and then create is the way back.
    bool critical = false;
};

// The table name `text` selects: compared exactly up to its first NUL; none for a null BSTR.
template <std::size_t n>
const wchar_t* table_name(const wchar_t* const (&names)[n], const Op& op) {
    if (op.null_text) {
        return nullptr;
    }
    // Building from c_str() stops at the first NUL: "all", NUL, "junk" becomes "all" and matches,
    // while a NUL in front of "all" leaves an empty string, which matches nothing.
    const std::wstring up_to_nul(op.text.c_str());
    for (const wchar_t* name : names) {
        if (up_to_nul == name) {
            // Points into the static table, not into the Op, so it stays valid after the Op is
            // gone.
            return name;
        }
    }
    return nullptr;
}

// Copies the object representation, so T should be trivially copyable and free of padding; padding
// bytes could make equal values look different.
template <typename T>
void append(std::vector<std::uint8_t>& data, const T& value) {
    const auto* p = reinterpret_cast<const std::uint8_t*>(&value);
    data.insert(data.end(), p, p + sizeof value);
}

// An array result, its shape included, as bytes.
void append_array(std::vector<std::uint8_t>& data, const VARIANT& value) {
    append(data, V_VT(&value));
    // Without an array only the type is recorded, which still tells an empty VARIANT from one
    // holding something else.
    if ((V_VT(&value) & VT_ARRAY) == 0 || V_ARRAY(&value) == nullptr) {
        return;
    }
    SAFEARRAY* array = V_ARRAY(&value);
    append(data, array->cDims);
    for (UINT d = 0; d < array->cDims; ++d) {
        // The bounds go in before the elements, so a 2 by 8 and a 4 by 4 array with the same bytes
        // do not compare equal.
        append(data, array->rgsabound[d]);
    }
    const std::vector<std::uint8_t> bytes = array_bytes(array);
    data.insert(data.end(), bytes.begin(), bytes.end());
}

// Makes the call for the object under test and for the replays alike, so both outcomes are
// gathered in the same way and can be compared directly.
Outcome apply(IDravix* object, const Op& op) {
    // Drops any record of an earlier call, so that what take_error finds at the end belongs to
    // this one.
    clear_error();
    Outcome outcome;
    // The length is passed explicitly because the text may hold NULs; taking it as a C string
    // would cut it before the object sees it.
    const Bstr text(op.text.data(), static_cast<UINT>(op.text.size()));
    // A null BSTR and an empty one are separate cases, so null_text is needed beside an empty
    // text.
    BSTR argument = op.null_text ? nullptr : text.get();
    switch (op.kind) {
    case Kind::put_lines:
        outcome.hr = object->put_lines(op.number);
        break;
    case Kind::put_columns:
        outcome.hr = object->put_columns(op.number);
        break;
    case Kind::put_computation_mode:
        outcome.hr = object->put_computation_mode(argument);
        break;
    case Kind::put_timederivative_mode:
        outcome.hr = object->put_timederivative_mode(argument);
        break;
    case Kind::put_threshold:
        outcome.hr = (object->*threshold_puts[op.number])(op.value);
        break;
    case Kind::put_decay:
        outcome.hr = object->put_timesmoothdecay(op.value);
        break;
    case Kind::create:
        outcome.hr = object->create_dravix();
        break;
    case Kind::destroy:
        outcome.hr = object->destroy_dravix();
        break;
    case Kind::frame:
    case Kind::raw_frame: {
        // The pixels are made again from the size and time in the Op rather than stored, which
        // keeps the list of accepted calls small.
        const Frame frame = moving_frame(op.columns, op.lines, op.t);
        if (op.kind == Kind::frame) {
            const SafeArray array = frame_array(frame);
            outcome.hr = object->process_data(frame_variant(array));
        } else {
            Ref<_IDravix> raw = raw_of(object);
            // This method is given no size, so the buffer must cover the size the object was
            // created with; next ensures that by taking the size from the model whenever a frame
            // should be accepted.
            outcome.hr = raw->_process_data(const_cast<std::uint8_t*>(frame.pixels.data()));
        }
        break;
    }
    case Kind::statistic: {
        Variant result;
        outcome.hr = (object->*statistics[op.number].call)(result.get());
        // Appended after a failure too, so what a failing call leaves in the VARIANT is part of
        // the comparison when the fresh object is asked.
        append_array(outcome.data, *result);
        break;
    }
    case Kind::image: {
        Variant result;
        outcome.hr = (object->*result_images[op.number].property)(result.get());
        append_array(outcome.data, *result);
        break;
    }
    case Kind::all_images: {
        Ref<_IDravix> raw = raw_of(object);
        void* image = nullptr;
        // The first image alone decides the HRESULT. The digest reads all the images at the Op's
        // size, so it is taken only once this call has succeeded.
        outcome.hr = result_images[0].raw(raw.get(), &image);
        if (SUCCEEDED(outcome.hr)) {
            append(outcome.data, served_digest(raw.get(), op.columns, op.lines));
        }
        break;
    }
    case Kind::settings: {
        LONG number = 0;
        object->get_lines(&number);
        append(outcome.data, number);
        object->get_columns(&number);
        append(outcome.data, number);
        for (const FloatGetter get : threshold_gets) {
            float value = 0.0f;
            (object->*get)(&value);
            append(outcome.data, value);
        }
        float decay = 0.0f;
        object->get_timesmoothdecay(&decay);
        append(outcome.data, decay);
        Bstr mode;
        object->get_computation_mode(mode.put());
        // Copied out before mode is used again for the second getter.
        const std::wstring computation = mode.str();
        object->get_timederivative_mode(mode.put());
        // The separator keeps the two names apart in the bytes, as in "recursive|all".
        const std::wstring timederivative = mode.str() + L"|" + computation;
        const auto* p = reinterpret_cast<const std::uint8_t*>(timederivative.data());
        outcome.data.insert(outcome.data.end(), p, p + timederivative.size() * sizeof(wchar_t));
        break;
    }
    }
    const ErrorRecord record = take_error();
    outcome.recorded = record.present;
    outcome.message = record.description;
    return outcome;
}

// What the model expects of `op`: the HRESULT and message of a refusal, or S_OK; and the model
// after it. Statistics and results are judged by the fresh object, except for their refusals.
struct Expectation {
    HRESULT hr;
    const char* message; // null: nothing recorded
    bool compare;        // the outcome must equal the fresh object's
};

// Changes the model as well as predicting: each refusal returns before anything is assigned, so a
// refused call leaves the model as it was. The checks stand in the order in which the object is
// expected to make them, which decides the message when several reasons apply.
Expectation expect(Model& model, const Op& op) {
    constexpr std::int64_t max_pixels = std::int64_t{1} << 28;
    switch (op.kind) {
    case Kind::put_lines:
        if (op.number <= 0) {
            return {E_INVALIDARG, msg::lines_not_positive, false};
        }
        model.lines = op.number;
        model.critical = true;
        return {S_OK, nullptr, false};
    case Kind::put_columns:
        // Both tests are needed: -4 and 0 are multiples of 4 and fall to the first, 6 falls to the
        // second. INT_MAX - 3 passes both and is refused only later, by create.
        if (op.number <= 0 || op.number % 4 != 0) {
            return {E_INVALIDARG, msg::columns_not_multiple_of_4, false};
        }
        model.columns = op.number;
        model.critical = true;
        return {S_OK, nullptr, false};
    case Kind::put_computation_mode:
    case Kind::put_timederivative_mode: {
        // Comes before the name is looked up, so a bad name on a created object is expected to
        // report the created state and not the name.
        if (model.created) {
            return {E_FAIL, msg::mode_while_created, false};
        }
        const bool computation = op.kind == Kind::put_computation_mode;
        const wchar_t* name =
            computation ? table_name(computation_names, op) : table_name(timederivative_names, op);
        if (name == nullptr) {
            return {E_FAIL, msg::invalid_mode, false};
        }
        (computation ? model.computation : model.timederivative) = name;
        return {S_OK, nullptr, false};
    }
    case Kind::put_threshold:
        // Written as a negated comparison so that NaN is refused: NaN > 0 is false, whereas a test
        // for value <= 0 would let it through. Infinity and positive denormals are accepted.
        if (!(op.value > 0.0f)) {
            return {E_INVALIDARG, msg::threshold_not_positive, false};
        }
        model.thresholds[op.number] = op.value;
        return {S_OK, nullptr, false};
    case Kind::put_decay:
        // Both ends are excluded, and NaN fails the comparison as it does for the thresholds.
        if (!(op.value > 0.0f && op.value < 1.0f)) {
            return {E_INVALIDARG, msg::decay_out_of_range, false};
        }
        model.decay = op.value;
        return {S_OK, nullptr, false};
    case Kind::create:
        if (model.created) {
            return {E_FAIL, msg::already_initialized, false};
        }
        // Widened before multiplying, since the product can exceed a LONG: INT_MAX lines by 4
        // columns is 8589934588. Exactly 2^28 pixels would pass. A refusal here leaves critical
        // set, and a smaller size followed by create still succeeds.
        if (std::int64_t{model.lines} * model.columns > max_pixels) {
            return {E_OUTOFMEMORY, msg::engine_allocation_failed, false};
        }
        model.created = true;
        model.critical = false;
        return {S_OK, nullptr, false};
    case Kind::destroy:
        // The one expected answer that succeeds and still records a message, which is why the test
        // checks the record separately from the HRESULT.
        if (!model.created) {
            return {S_OK, msg::not_created, false};
        }
        model.created = false;
        return {S_OK, nullptr, false};
    case Kind::frame:
    case Kind::raw_frame:
    case Kind::image:
    case Kind::all_images:
        // Without an object this is the answer even if a size has changed as well.
        if (!model.created) {
            return {E_FAIL, msg::not_allocated, false};
        }
        if (model.critical) {
            return {E_FAIL, msg::critical_changed, false};
        }
        // A frame returns no data to compare; its effect shows when a later statistic or image is
        // compared. The reads are compared at once.
        return {S_OK, nullptr, op.kind != Kind::frame && op.kind != Kind::raw_frame};
    case Kind::statistic: {
        // Unlike frames and images, statistics are not refused after a size change: critical is
        // not consulted here.
        if (!model.created) {
            return {E_FAIL, msg::not_allocated, false};
        }
        const StatisticMethod& method = statistics[op.number];
        bool served = false;
        for (const std::wstring& mode : method.modes) {
            served = served || mode == model.computation;
        }
        if (!served) {
            return {E_FAIL, method.refusal, false};
        }
        // Accepted, or an affine system without a solution: the fresh object tells.
        return {S_OK, nullptr, true};
    }
    case Kind::settings:
        return {S_OK, nullptr, true};
    }
    return {E_UNEXPECTED, nullptr, false};
}

// Draws the calls from one random stream that runs on through all sequences, so a given sequence
// is reached again only by starting from the same seed and running those before it. The choices
// depend on the model and never on the object's answers, so a failing object does not alter the
// calls that follow.
class Sequences {
  public:
    explicit Sequences(std::uint64_t seed) : random_(seed) {}

    Op next(const Model& model, int& frames) {
        Op op;
        const std::uint32_t roll = random_.below(100);
        // The limits are cumulative percentages: 8 for lines, 8 for columns, 8 for modes, 8 for
        // thresholds, 4 for the decay, 10 for create, 4 for destroy, 20 for frames, 12 for
        // statistics, 10 for single images and 4 for all images. The last 4 fall through to the
        // default kind, settings.
        if (roll < 8) {
            op.kind = Kind::put_lines;
            op.number = size(false);
        } else if (roll < 16) {
            op.kind = Kind::put_columns;
            op.number = size(true);
        } else if (roll < 24) {
            op.kind = random_.percent(50) ? Kind::put_computation_mode : Kind::put_timederivative_mode;
            name(op, op.kind == Kind::put_computation_mode);
        } else if (roll < 32) {
            op.kind = Kind::put_threshold;
            op.number = static_cast<LONG>(random_.below(3));
            op.value = value();
        } else if (roll < 36) {
            op.kind = Kind::put_decay;
            // The second half gives 0.000 to 0.999, so it is mostly accepted; value() supplies the
            // odd cases.
            op.value = random_.percent(50) ? value() : static_cast<float>(random_.below(1000)) / 1000.0f;
        } else if (roll < 46) {
            op.kind = Kind::create;
        } else if (roll < 50) {
            op.kind = Kind::destroy;
        } else if (roll < 70) {
            op.kind = random_.percent(50) ? Kind::frame : Kind::raw_frame;
        } else if (roll < 82) {
            op.kind = Kind::statistic;
            op.number = static_cast<LONG>(random_.below(static_cast<std::uint32_t>(std::size(statistics))));
        } else if (roll < 92) {
            op.kind = Kind::image;
            op.number =
                static_cast<LONG>(random_.below(static_cast<std::uint32_t>(std::size(result_images))));
        } else if (roll < 96) {
            op.kind = Kind::all_images;
        }
        // Frames and lent images have the size the object was created with; any other state
        // refuses them before it looks at the pixels, so a small frame stands in.
        const bool ready = model.created && !model.critical;
        op.columns = ready ? model.columns : 4;
        op.lines = ready ? model.lines : 1;
        op.t = frames;
        if ((op.kind == Kind::frame || op.kind == Kind::raw_frame) && ready) {
            // Only frames that should be accepted advance the time, so those run 0, 1, 2 without
            // gaps however many refusals lie between them. Destroy and create do not set it back.
            ++frames;
        }
        return op;
    }

  private:
    // Small sizes most of the time, so that frames stay quick; otherwise values the engine cannot
    // hold whatever the other size, and values refused outright.
    LONG size(bool columns) {
        const std::uint32_t roll = random_.below(100);
        if (roll < 70) {
            // Columns come out as 4, 8 and so on to 32, lines as 1 to 24.
            return columns ? static_cast<LONG>(4 * (1 + random_.below(8)))
                           : static_cast<LONG>(1 + random_.below(24));
        }
        if (roll < 80) {
            // Past the engine's 2^28 pixels with any other size: refused at once, allocating nothing.
            return columns ? random_.pick<LONG>({(1 << 28) + 4, INT_MAX - 3})
                           : random_.pick<LONG>({(1 << 28) + 1, INT_MAX});
        }
        // As columns all of these are refused. As lines the first four are refused, while 2, 3, 5,
        // 6 and 7 are ordinary sizes.
        return random_.pick<LONG>({0, -1, -4, INT_MIN, 2, 3, 5, 6, 7});
    }

    // Serves thresholds and the decay alike, so some values are valid for one and not the other:
    // infinity, 1.0f and the largest float pass as thresholds but not as a decay.
    float value() {
        const float denormal = std::numeric_limits<float>::denorm_min();
        return random_.pick<float>({std::numeric_limits<float>::quiet_NaN(),
                                    -std::numeric_limits<float>::quiet_NaN(),
                                    std::numeric_limits<float>::infinity(),
                                    -std::numeric_limits<float>::infinity(),
                                    0.0f,
                                    -0.0f,
                                    denormal,
                                    -denormal,
                                    denormal * 1000.0f,
                                    std::numeric_limits<float>::min(),
                                    std::numeric_limits<float>::max(),
                                    1.0f,
                                    0.5f,
                                    -1.0f,
                                    1e-30f,
                                    static_cast<float>(random_.below(100000)) / 1000.0f});
    }

    void name(Op& op, bool computation) {
        const std::uint32_t roll = random_.below(100);
        const std::wstring exact =
            computation ? random_.pick(computation_names) : random_.pick(timederivative_names);
        // 45 in 100 names are exact, 10 carry junk after a NUL, 7 are null and the remaining 38
        // are near misses. Whether a name is valid is not noted here; table_name works it out from
        // the text.
        if (roll < 45) {
            op.text = exact;
        } else if (roll < 55) {
            // Junk after a NUL is never seen.
            op.text = exact + std::wstring(1, L'\0') + L"junk";
        } else if (roll < 62) {
            op.null_text = true;
        } else {
            op.text = exact;
            switch (random_.below(8)) {
            case 0:
                op.text[0] = static_cast<wchar_t>(std::towupper(op.text[0]));
                break;
            case 1:
                op.text += L" ";
                break;
            case 2:
                op.text.pop_back();
                break;
            case 3:
                // The NUL is built by count because a literal holding just a NUL would convert to
                // an empty string. The BSTR then has a length above zero but reads as empty.
                op.text = std::wstring(1, L'\0') + op.text;
                break;
            case 4:
                op.text = L"";
                break;
            case 5:
                op.text = std::wstring(300, L'a');
                break;
            case 6:
                op.text += op.text;
                break;
            default:
                // The index is in range because text still holds a complete, non-empty table name
                // here.
                op.text[random_.below(static_cast<std::uint32_t>(op.text.size()))] = 0xFF41; // fullwidth 'a'
                break;
            }
        }
    }

    Random random_;
};

std::string text_of(const Outcome& outcome) {
    const std::string message = narrow(outcome.message);
    return hresult_text(outcome.hr) + (outcome.recorded ? " \"" + message + "\"" : " (nothing recorded)");
}

TEST(SettingsAndState, SeededSequencesFollowTheRulesAndRefusalsChangeNothing) {
    const std::uint64_t sequences = option("DRAVIX_SETTINGS_SEQUENCES", 200);
    const Deadline deadline(option("DRAVIX_FUZZ_SECONDS", 60));
    const std::uint64_t seed = seed_option();
    std::printf("settings and state fuzzing: seed 0x%016" PRIX64 ", at most %" PRIu64 " sequences\n",
                seed,
                sequences);
    // Flushed before the first call, so the seed is on record even if the process dies during the
    // run.
    std::fflush(stdout);
    Sequences source(seed);
    const auto start = std::chrono::steady_clock::now();
    std::uint64_t calls = 0;
    std::uint64_t refused = 0;
    std::uint64_t compared = 0;
    std::uint64_t done = 0;
    int failures = 0;
    // The deadline is looked at only between sequences, so one that has begun runs to its end. Ten
    // reported failures stop the whole run.
    for (; done < sequences && !deadline.passed() && failures < 10; ++done) {
        Ref<IDravix> object = create_object();
        ASSERT_TRUE(object);
        Model model;
        std::vector<Op> accepted;
        int frames = 0;
        // Lengths go from 20 to 60 calls and then start over: sequence 0 has 20, sequence 40 has
        // 60, sequence 41 has 20 again.
        const int length = 20 + static_cast<int>(done % 41);
        for (int i = 0; i < length && failures < 10; ++i) {
            // Must run before expect, because it needs the state the call will meet. Expect then
            // advances the model whatever the object really answers, so one wrong answer can bring
            // further failures later in the same sequence.
            const Op op = source.next(model, frames);
            const Expectation expected = expect(model, op);
            const Outcome outcome = apply(object.get(), op);
            ++calls;
            const auto fail = [&](const std::string& what) {
                ADD_FAILURE() << "sequence " << done << ", call " << i << " (kind "
                              << static_cast<int>(op.kind) << ", number " << op.number << ", value "
                              << op.value << ") of seed 0x" << std::hex << seed << std::dec << ": " << what;
                // One call can count twice, once for breaking the rules and once for differing
                // from the fresh object.
                ++failures;
            };
            // The refusals the model knows, with their messages; an affine system without a
            // solution is the one refusal only the fresh object can confirm.
            const bool undetermined = op.kind == Kind::statistic && op.number == 0 && outcome.hr == E_FAIL &&
                                      outcome.message == widen(msg::affine_model_undetermined);
            if (!undetermined &&
                (outcome.hr != expected.hr || outcome.recorded != (expected.message != nullptr) ||
                 (expected.message != nullptr && outcome.message != widen(expected.message)))) {
                fail("got " + text_of(outcome) + ", expected " + hresult_text(expected.hr) +
                     (expected.message != nullptr ? std::string(" \"") + expected.message + "\"" : ""));
            }
            // Counts what the object answered, not what the model expected.
            refused += FAILED(outcome.hr) ? 1 : 0;
            if (expected.compare) {
                // A fresh object given the accepted calls answers the same.
                Ref<IDravix> fresh = create_object();
                ASSERT_TRUE(fresh);
                // The outcomes of the replay are dropped; only the call under test is compared.
                // Every comparison replays the list from the start, so longer sequences cost
                // disproportionately more.
                for (const Op& replayed : accepted) {
                    apply(fresh.get(), replayed);
                }
                const Outcome again = apply(fresh.get(), op);
                ++compared;
                if (!(again == outcome)) {
                    fail("differs from a fresh object given the accepted calls: " + text_of(outcome) +
                         " against " + text_of(again));
                }
            }
            // Goes by the object's own answer. Reads of settings and images are left out although
            // they succeed, so a read that changed the object would show up as a difference too.
            // Statistics are kept, as is a destroy with nothing created, since it succeeds.
            if (SUCCEEDED(outcome.hr) && op.kind != Kind::settings && op.kind != Kind::image &&
                op.kind != Kind::all_images) {
                accepted.push_back(op);
            }
        }
    }
    char line[160];
    std::snprintf(line,
                  sizeof line,
                  "%" PRIu64 " sequences, %" PRIu64 " calls (%" PRIu64 " refused, %" PRIu64
                  " compared with a fresh object), seed 0x%016" PRIX64 ", %.1f s",
                  done,
                  calls,
                  refused,
                  compared,
                  seed,
                  seconds_since(start));
    // Printed after failures as well, but not when an object could not be created, because
    // ASSERT_TRUE leaves the test at once.
    print_figure("settings_fuzzing", line);
}

} // namespace
} // namespace dravix::test
