// Resource faults. Sizes the engine cannot hold, through the registered module: E_OUTOFMEMORY from
// create_dravix, nothing kept, and an object that goes on working. Failed allocations of result
// arrays and strings, through the test build of the module (Dravix_faults.dll, whose allocation
// seam a test can close): E_OUTOFMEMORY with its message, the out-parameter emptied, nothing leaked.
#include "frame_fixture.h"
#include "image_digest.h"
#include "process_memory.h"
#include "result_images.h"
#include "run_options.h"
#include "test_paths.h"

#include <climits>
#include <functional>
#include <string>
#include <vector>

namespace dravix::test {
namespace {

// The test build of the module, loaded by path once, and its exports.
struct FaultModule {
    HMODULE handle = nullptr;
    HRESULT(STDAPICALLTYPE* get_class_object)(REFCLSID, REFIID, void**) = nullptr;
    HRESULT(STDAPICALLTYPE* can_unload_now)() = nullptr;
    void(WINAPI* fail_allocations)(LONG arrays, LONG strings) = nullptr;
};

const FaultModule& fault_module() {
    static const FaultModule module = [] {
        FaultModule loaded;
        loaded.handle = LoadLibraryW(test_paths::dravix_faults_dll);
        if (loaded.handle != nullptr) {
            const auto find = [&](const char* name) {
                return reinterpret_cast<void*>(GetProcAddress(loaded.handle, name));
            };
            loaded.get_class_object =
                reinterpret_cast<decltype(loaded.get_class_object)>(find("DllGetClassObject"));
            loaded.can_unload_now =
                reinterpret_cast<decltype(loaded.can_unload_now)>(find("DllCanUnloadNow"));
            loaded.fail_allocations =
                reinterpret_cast<decltype(loaded.fail_allocations)>(find("DravixFailAllocations"));
        }
        return loaded;
    }();
    return module;
}

// The size and thresholds of `setup`, as created_object writes them.
void configure_like(IDravix* object, const Configuration& setup) {
    EXPECT_EQ(object->put_columns(setup.columns), S_OK);
    EXPECT_EQ(object->put_lines(setup.lines), S_OK);
    EXPECT_EQ(object->put_minvalidtimederiv(setup.minvalidtimederiv), S_OK);
    EXPECT_EQ(object->put_minvalidgrad(setup.minvalidgrad), S_OK);
    EXPECT_EQ(object->put_minvalidflowmag(setup.minvalidflowmag), S_OK);
}

// A created object of the test build, configured as `setup` says, that has taken a few frames.
Ref<IDravix> faulty_object(const Configuration& setup) {
    const FaultModule& module = fault_module();
    Ref<IDravix> object;
    Ref<IClassFactory> factory;
    EXPECT_EQ(module.get_class_object(CLSID_CoDravix, IID_IClassFactory, factory.put_void()), S_OK);
    if (!factory) {
        return object;
    }
    EXPECT_EQ(factory->CreateInstance(nullptr, IID_IDravix, object.put_void()), S_OK);
    if (!object) {
        return object;
    }
    configure_like(object.get(), setup);
    EXPECT_EQ(object->create_dravix(), S_OK);
    for (int t = 0; t < 3; ++t) {
        SUBMIT(object.get(), moving_frame(setup.columns, setup.lines, t));
    }
    return object;
}

class AllocationFaults : public ComTest {
  protected:
    void SetUp() override {
        ASSERT_NE(fault_module().handle, nullptr) << "cannot load Dravix_faults.dll";
        ASSERT_NE(fault_module().fail_allocations, nullptr);
        ComTest::SetUp();
    }
    void TearDown() override {
        fault_module().fail_allocations(-1, -1);
        ComTest::TearDown();
    }
};

using ArrayResult = std::function<HRESULT(IDravix*, VARIANT*)>;

// Every call that returns a new array: the sixteen images and the six statistics.
std::vector<std::pair<std::string, ArrayResult>> array_results() {
    std::vector<std::pair<std::string, ArrayResult>> calls;
    for (const ResultImage& row : result_images) {
        calls.emplace_back(row.name, [&row](IDravix* o, VARIANT* v) { return (o->*row.property)(v); });
    }
    for (const StatisticMethod& method : statistic_methods) {
        calls.emplace_back(method.name, [&method](IDravix* o, VARIANT* v) { return (o->*method.call)(v); });
    }
    return calls;
}

TEST_F(AllocationFaults, AFailedResultArrayGivesOutOfMemoryAndTheNextCallSucceeds) {
    const Configuration setup;
    Ref<IDravix> object = faulty_object(setup);
    ASSERT_TRUE(object);
    const auto calls = array_results();
    // The n-th array fails, and every one after it: the calls before it succeed.
    for (std::size_t n = 0; n <= calls.size(); n += 7) {
        SCOPED_TRACE(::testing::Message() << "arrays fail from number " << n);
        fault_module().fail_allocations(static_cast<LONG>(n), -1);
        for (std::size_t i = 0; i < calls.size(); ++i) {
            SCOPED_TRACE(calls[i].first);
            // What the caller's VARIANT held is released either way.
            CountedUnknown held;
            Variant result;
            hold_counted(result.get(), held);
            clear_error();
            const HRESULT hr = calls[i].second(object.get(), result.get());
            EXPECT_EQ(held.refs, 0);
            if (i < n) {
                EXPECT_EQ(hr, S_OK);
                EXPECT_NOTHING_RECORDED();
                EXPECT_EQ(result.type() & VT_ARRAY, VT_ARRAY);
            } else {
                EXPECT_EQ(hr, E_OUTOFMEMORY);
                EXPECT_RECORDED(msg::result_out_of_memory);
                EXPECT_EQ(result.type(), VT_EMPTY);
            }
        }
    }
    fault_module().fail_allocations(-1, -1);
    // Images and statistics are what they were: the same frame again gives the same results.
    Ref<_IDravix> raw = raw_of(object.get());
    FlowEngine engine;
    configure_like_component(engine, setup);
    for (int t = 0; t < 3; ++t) {
        feed(engine, moving_frame(setup.columns, setup.lines, t));
    }
    EXPECT_EQ(served_digest(raw.get(), setup.columns, setup.lines), engine_digest(engine));
}

TEST_F(AllocationFaults, AFailedStringGivesOutOfMemoryThroughBothDoors) {
    const Configuration setup;
    Ref<IDravix> object = faulty_object(setup);
    ASSERT_TRUE(object);
    using StringResult = HRESULT (STDMETHODCALLTYPE IDravix::*)(BSTR*);
    const std::pair<const char*, StringResult> calls[] = {
        {"computation_mode", &IDravix::get_computation_mode},
        {"timederivative_mode", &IDravix::get_timederivative_mode},
        {"list_computation_modes", &IDravix::list_computation_modes},
        {"list_timederivative_modes", &IDravix::list_timederivative_modes},
    };
    fault_module().fail_allocations(-1, 0);
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        Bstr value;
        EXPECT_EQ((object.get()->*call)(value.put_poisoned()), E_OUTOFMEMORY);
        EXPECT_EQ(value.get(), nullptr);
        EXPECT_RECORDED(msg::result_out_of_memory);
    }
    // Late bound, the failure arrives as an exception with the message.
    DISPPARAMS none{};
    VARIANT result;
    VariantInit(&result);
    EXCEPINFO exception{};
    EXPECT_EQ(object->Invoke(6, IID_NULL, 0x0409, DISPATCH_METHOD, &none, &result, &exception, nullptr),
              DISP_E_EXCEPTION);
    const Exception thrown = take_exception(exception);
    EXPECT_EQ(thrown.scode, E_OUTOFMEMORY);
    EXPECT_EQ(thrown.description, widen(msg::result_out_of_memory));
    // The result holds no text; Wine's type information leaves an empty string in it, which the
    // caller frees as any result.
    EXPECT_TRUE(V_VT(&result) == VT_EMPTY ||
                (V_VT(&result) == VT_BSTR && SysStringLen(V_BSTR(&result)) == 0));
    VariantClear(&result);
    fault_module().fail_allocations(-1, -1);
    for (const auto& [name, call] : calls) {
        SCOPED_TRACE(name);
        Bstr value;
        EXPECT_EQ((object.get()->*call)(value.put_poisoned()), S_OK);
        EXPECT_FALSE(value.str().empty());
    }
}

TEST_F(AllocationFaults, FailedAllocationsLeakNothing) {
    const Configuration setup;
    const std::uint64_t rounds = option("DRAVIX_FAULT_ROUNDS", 2000);
    {
        Ref<IDravix> object = faulty_object(setup);
        ASSERT_TRUE(object);
        const auto calls = array_results();
        const auto round = [&] {
            for (const auto& call : calls) {
                Variant result;
                call.second(object.get(), result.get());
            }
            Bstr text;
            object->get_computation_mode(text.put());
            object->list_computation_modes(text.put());
            clear_error();
        };
        // Warmed up: the runtime's caches of strings, arrays and error objects are filled.
        fault_module().fail_allocations(0, 0);
        for (int i = 0; i < 50; ++i) {
            round();
        }
        const MemorySample before = sample_memory();
        for (std::uint64_t i = 0; i < rounds; ++i) {
            round();
        }
        const MemorySample after = sample_memory();
        fault_module().fail_allocations(-1, -1);
        print_figure("fault_rounds",
                     std::to_string(rounds) + " rounds of 24 failed allocations: " + memory_text(before) +
                         " before, " + memory_text(after) + " after");
        EXPECT_LT(after.heap_bytes, before.heap_bytes + 64 * 1024);
        EXPECT_LT(after.committed_bytes, before.committed_bytes + 1024 * 1024);
    }
    // The object is gone, and with it everything that held the module.
    EXPECT_EQ(fault_module().can_unload_now(), S_OK);
}

// Sizes no engine of this build can hold: past 2^28 pixels, products past 32 and 64 bits, and on a
// 32-bit build the largest frame the engine takes, whose images exceed the address space.
TEST(ResourceFaults, SizesTheEngineCannotHoldGiveOutOfMemoryAndLeaveAUsableObject) {
    struct Size {
        const char* what;
        LONG columns;
        LONG lines;
    };
    std::vector<Size> sizes = {
        {"2^31 pixels", 65536, 32768},
        {"2^40 pixels, terabytes of images", 1 << 20, 1 << 20},
        {"2^62 pixels", LONG_MAX - 3, LONG_MAX},
        {"a column count near 2^31", LONG_MAX - 3, 1},
        {"a line count near 2^31", 4, LONG_MAX},
    };
    if (sizeof(void*) == 4) {
        sizes.push_back({"16384 x 16384, 14 GiB of images", 16384, 16384});
        sizes.push_back({"16384 x 8192, 7 GiB of images", 16384, 8192});
    }
    Ref<IDravix> object = create_object();
    ASSERT_TRUE(object);
    Ref<_IDravix> raw = raw_of(object.get());
    const Configuration setup;
    clear_error();
    const MemorySample before = sample_memory();
    for (int round = 0; round < 3; ++round) {
        for (const Size& size : sizes) {
            SCOPED_TRACE(size.what);
            ASSERT_EQ(object->put_columns(size.columns), S_OK);
            ASSERT_EQ(object->put_lines(size.lines), S_OK);
            EXPECT_EQ(object->create_dravix(), E_OUTOFMEMORY);
            EXPECT_RECORDED(msg::engine_allocation_failed);
            // Nothing was created: images are refused as before any create.
            Variant image;
            EXPECT_EQ(object->get_flowmagnitude(image.get()), E_FAIL);
            EXPECT_RECORDED(msg::not_allocated);
            // A size it can hold works at once, frames and all.
            configure_like(object.get(), setup);
            ASSERT_EQ(object->create_dravix(), S_OK);
            FlowEngine engine;
            configure_like_component(engine, setup);
            for (int t = 0; t < 2; ++t) {
                const Frame frame = moving_frame(setup.columns, setup.lines, t);
                SUBMIT(object.get(), frame);
                feed(engine, frame);
            }
            EXPECT_EQ(served_digest(raw.get(), setup.columns, setup.lines), engine_digest(engine));
            ASSERT_EQ(object->destroy_dravix(), S_OK);
        }
    }
    const MemorySample after = sample_memory();
    EXPECT_LT(after.committed_bytes, before.committed_bytes + 4 * 1024 * 1024)
        << memory_text(before) << " before, " << memory_text(after) << " after";
}

} // namespace
} // namespace dravix::test
