// Seeded VARIANT fuzzing of process_data, through the vtable and through IDispatch::Invoke, on one
// created object: every input gets the documented answer and its message, a refused input changes
// no image and nothing of the caller's, and every frame taken gives the images an engine of the
// test's own makes of the same frames. DRAVIX_FUZZ_INPUTS (100000) and DRAVIX_FUZZ_SECONDS (60)
// bound the run, whichever comes first; DRAVIX_FUZZ_SEED repeats one.
#include "engine_codes.h"
#include "fixed_record_info.h"
#include "frame_fixture.h"
#include "image_digest.h"
#include "run_options.h"
#include "variant_cases.h"

#include <chrono>
#include <cinttypes>
#include <cstring>
#include <map>
#include <string>

namespace dravix::test {
namespace {

constexpr DISPID process_data_dispid = 9;

// What one call left: its HRESULT and the message it recorded (for Invoke, its EXCEPINFO).
struct Answer {
    HRESULT hr;
    bool recorded;
    std::wstring description;
    std::wstring source;
};

Answer vtable_answer(IDravix* object, const VARIANT& value) {
    clear_error();
    const HRESULT hr = object->process_data(value);
    const ErrorRecord record = take_error();
    return {hr, record.present, record.description, record.source};
}

Answer invoke_answer(IDravix* object, VARIANT& argument) {
    clear_error();
    DISPPARAMS params{&argument, nullptr, 1, 0};
    EXCEPINFO exception{};
    UINT argument_error = 0;
    const HRESULT hr = object->Invoke(process_data_dispid,
                                      IID_NULL,
                                      0x0409,
                                      DISPATCH_METHOD,
                                      &params,
                                      nullptr,
                                      &exception,
                                      &argument_error);
    if (hr != DISP_E_EXCEPTION) {
        return {hr, false, {}, {}};
    }
    const Exception thrown = take_exception(exception);
    return {thrown.scode, true, thrown.description, thrown.source};
}

// Whether `answer` is `verdict`: the HRESULT, and the message with its source exactly when refused.
bool matches(const Answer& answer, const Verdict& verdict) {
    if (answer.hr != verdict.hr) {
        return false;
    }
    if (verdict.message == nullptr) {
        return !answer.recorded;
    }
    return answer.recorded && answer.description == widen(verdict.message) &&
           answer.source == L"Dravix.CoDravix.1";
}

TEST(VariantIntake, SeededInputsGetTheDocumentedAnswersThroughBothDoors) {
    const std::uint64_t inputs = option("DRAVIX_FUZZ_INPUTS", 100000);
    const Deadline deadline(option("DRAVIX_FUZZ_SECONDS", 60));
    const std::uint64_t seed = seed_option();
    const bool trace = option("DRAVIX_FUZZ_TRACE", 0) != 0;
    std::printf("VARIANT fuzzing: seed 0x%016" PRIX64 ", at most %" PRIu64 " inputs\n", seed, inputs);
    std::fflush(stdout);

    Configuration setup;
    setup.columns = 12;
    setup.lines = 5;
    Ref<IDravix> object = created_object(setup);
    ASSERT_TRUE(object);
    Ref<_IDravix> raw = raw_of(object.get());
    ASSERT_TRUE(raw);
    // The test's own engine takes every frame the component takes.
    FlowEngine shadow;
    configure_like_component(shadow, setup);
    std::uint64_t expected_images = served_digest(raw.get(), setup.columns, setup.lines);

    // What the inputs may hold: objects that count their references, and a second component object.
    CountedUnknown unknown;
    FixedRecordInfo record;
    Ref<IDravix> dispatch = create_object();
    ASSERT_TRUE(dispatch);
    const ULONG dispatch_refs = ref_count(dispatch.get());
    const ULONG object_refs = ref_count(object.get());
    VariantGenerator generator(seed, setup.columns, setup.lines, {&unknown, dispatch.get(), &record});

    std::map<std::string, std::uint64_t> answers;
    int failures = 0;
    const auto fail =
        [&](std::uint64_t index, const char* door, const VariantCase& input, const std::string& what) {
            ADD_FAILURE() << door << ", input " << index << " of seed 0x" << std::hex << seed << std::dec
                          << " (" << describe(input.value) << "): " << what;
            ++failures;
        };
    const auto take = [&](const Verdict& verdict) {
        if (verdict.hr == S_OK) {
            ASSERT_TRUE(shadow.process_frame(describe_word_rows(setup.columns, setup.lines, verdict.pixels)));
            expected_images = engine_digest(shadow);
        }
    };

    const auto start = std::chrono::steady_clock::now();
    VariantCase input;
    std::uint64_t done = 0;
    std::uint64_t invoked_inputs = 0;
    for (; done < inputs && !deadline.passed() && failures < 10; ++done) {
        input.clear();
        generator.next(input);
        const Verdict verdict = intake_verdict(input.value, setup.columns, setup.lines);
        const std::vector<std::uint8_t> caller = input.snapshot();
        answers[verdict.message != nullptr ? verdict.message : "taken"] += 1;

        const Answer vtable = vtable_answer(object.get(), input.value);
        if (!matches(vtable, verdict)) {
            fail(done, "vtable", input, hresult_text(vtable.hr) + " \"" + narrow(vtable.description) + "\"");
        }
        take(verdict);
        if (input.snapshot() != caller) {
            fail(done, "vtable", input, "the caller's memory changed");
        }
        if (served_digest(raw.get(), setup.columns, setup.lines) != expected_images) {
            fail(done, "vtable", input, "the images are not those of the frames taken");
            expected_images = served_digest(raw.get(), setup.columns, setup.lines);
        }

        if (!input.consistent) {
            continue;
        }
        // The type information hands process_data a copy of the argument, as VariantCopy makes it
        // (a reference stays a reference; an array is copied, unlocked); a value VariantCopy
        // refuses never reaches the member, and its failure is the answer.
        if (trace) {
            std::printf("input %" PRIu64 ": %s\n", done, describe(input.value).c_str());
            std::fflush(stdout);
        }
        Variant copy;
        const HRESULT copied = VariantCopy(copy.get(), &input.value);
        const Verdict passed = SUCCEEDED(copied) ? intake_verdict(*copy, setup.columns, setup.lines)
                                                 : Verdict{copied, nullptr, nullptr};
        ++invoked_inputs;
        VARIANT argument = input.value;
        const Answer invoked = invoke_answer(object.get(), argument);
        if (!matches(invoked, passed)) {
            fail(
                done, "Invoke", input, hresult_text(invoked.hr) + " \"" + narrow(invoked.description) + "\"");
        }
        take(passed);
        if (std::memcmp(&argument, &input.value, sizeof argument) != 0 || input.snapshot() != caller) {
            fail(done, "Invoke", input, "the caller's memory changed");
        }
        if (served_digest(raw.get(), setup.columns, setup.lines) != expected_images) {
            fail(done, "Invoke", input, "the images are not those of the frames taken");
            expected_images = served_digest(raw.get(), setup.columns, setup.lines);
        }
    }
    input.clear();
    const double seconds = seconds_since(start);

    // Afterwards a good frame gives the right images, and nothing kept a reference.
    const Frame frame = moving_frame(setup.columns, setup.lines, 3);
    SUBMIT(object.get(), frame);
    feed(shadow, frame);
    EXPECT_EQ(served_digest(raw.get(), setup.columns, setup.lines), engine_digest(shadow));
    EXPECT_EQ(unknown.refs, 0);
    EXPECT_EQ(record.refs, 0);
    EXPECT_EQ(ref_count(dispatch.get()), dispatch_refs);
    EXPECT_EQ(ref_count(object.get()), object_refs);

    std::string breakdown;
    for (const auto& [answer, count] : answers) {
        breakdown += " \"" + answer + "\" " + std::to_string(count) + ";";
    }
    char line[160];
    std::snprintf(line,
                  sizeof line,
                  "%" PRIu64 " inputs (%" PRIu64 " also through Invoke), seed 0x%016" PRIX64
                  ", %.1f s, %" PRIu64 " frames taken",
                  done,
                  invoked_inputs,
                  seed,
                  seconds,
                  answers["taken"]);
    print_figure("variant_fuzzing", line);
    std::printf("answers:%s\n", breakdown.c_str());
    EXPECT_GE(done, std::min<std::uint64_t>(inputs, 1000)) << "too few inputs in the time allowed";
}

} // namespace
} // namespace dravix::test
