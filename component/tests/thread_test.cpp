// Objects on many threads at once. Eight threads drive eight objects, four from the multithreaded
// apartment and four from single-threaded apartments that received their object through the
// free-threaded marshaler; each thread's results (every HRESULT, message, result array and
// statistic) are bit-identical to the same sequence run alone. Eight threads count references on one
// shared object, and its count stays exact. With DRAVIX_THREAD_RATIO_FRAMES set (scripts/stress),
// the frames per second of eight objects on eight threads are measured against one.
// DRAVIX_THREAD_FRAMES (60) sets each sequence's length.
#include "frame_fixture.h"
#include "image_digest.h"
#include "result_images.h"
#include "run_options.h"

#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cinttypes>
#include <string>
#include <thread>
#include <vector>

namespace dravix::test {
namespace {

constexpr int thread_count = 8;

// The settings of sequence `index`: sizes, modes and motions differ from one thread to the next.
Configuration sequence_setup(int index) {
    static const wchar_t* const modes[] = {L"all", L"dravix", L"flowmagnitude", L"crossproducts"};
    Configuration setup;
    setup.columns = 32 + 8 * (index % 3);
    setup.lines = 24 + 4 * (index % 2);
    setup.computation_mode = modes[index % 4];
    setup.timederivative_mode = index % 2 == 0 ? L"recursive" : L"batch";
    return setup;
}

// Everything a call left, folded into `digest`: the HRESULT, the message recorded and the array.
std::uint64_t fold_call(std::uint64_t digest, HRESULT hr, const VARIANT* value) {
    digest = fold(digest, &hr, sizeof hr);
    const ErrorRecord record = take_error();
    digest = fold(digest, record.description.data(), record.description.size() * sizeof(wchar_t));
    if (value != nullptr && (V_VT(value) & VT_ARRAY) != 0 && V_ARRAY(value) != nullptr) {
        const std::vector<std::uint8_t> bytes = array_bytes(V_ARRAY(value));
        digest = fold(digest, bytes.data(), bytes.size());
    }
    return digest;
}

// Sequence `index` on a created `object`: frames through both doors, three result properties and
// every statistic after each. Returns the digest of all it saw.
std::uint64_t run_sequence(IDravix* object, int index, std::uint64_t frames) {
    const Configuration setup = sequence_setup(index);
    Ref<_IDravix> raw = raw_of(object);
    std::uint64_t digest = digest_start;
    for (std::uint64_t t = 0; t < frames; ++t) {
        const Frame frame =
            moving_frame(setup.columns, setup.lines, static_cast<int>(t), 1.0 + 0.25 * index, 0.5);
        if (t % 2 == 0) {
            digest = fold_call(
                digest, raw->_process_data(const_cast<std::uint8_t*>(frame.pixels.data())), nullptr);
        } else {
            const SafeArray array = frame_array(frame);
            digest = fold_call(digest, object->process_data(frame_variant(array)), nullptr);
        }
        for (std::size_t k = 0; k < 3; ++k) {
            const ResultImage& row = result_images[(t * 3 + k) % std::size(result_images)];
            Variant value;
            digest = fold_call(digest, (object->*row.property)(value.get()), value.get());
        }
        for (const StatisticMethod& method : statistic_methods) {
            Variant value;
            digest = fold_call(digest, (object->*method.call)(value.get()), value.get());
        }
    }
    return fold(digest, &index, sizeof index);
}

// Joins when it goes.
class Threads {
  public:
    ~Threads() {
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }
    template <class F>
    void start(F function) {
        threads_.emplace_back(function);
    }

  private:
    std::vector<std::thread> threads_;
};

// COM for the life of one thread.
class Apartment {
  public:
    explicit Apartment(DWORD model) : hr_(CoInitializeEx(nullptr, model)) {}
    ~Apartment() {
        if (SUCCEEDED(hr_)) {
            CoUninitialize();
        }
    }
    HRESULT hr() const { return hr_; }

  private:
    HRESULT hr_;
};

TEST(Threads, EightObjectsOnEightThreadsGiveTheResultsOfEachAlone) {
    const std::uint64_t frames = option("DRAVIX_THREAD_FRAMES", 60);
    // Each sequence alone first, on this thread.
    std::uint64_t alone[thread_count] = {};
    for (int i = 0; i < thread_count; ++i) {
        Ref<IDravix> object = created_object(sequence_setup(i));
        ASSERT_TRUE(object);
        clear_error();
        alone[i] = run_sequence(object.get(), i, frames);
    }

    // The objects of the single-threaded apartments are made in the multithreaded apartment and
    // marshaled to them, half through CoMarshalInterThreadInterfaceInStream and half through
    // CoMarshalInterface in a stream of ours; the free-threaded marshaler hands over the object itself.
    IStream* streams[thread_count] = {};
    IDravix* made[thread_count] = {};
    {
        Threads maker;
        maker.start([&] {
            const Apartment apartment(COINIT_MULTITHREADED);
            ASSERT_EQ(apartment.hr(), S_OK);
            for (int i = thread_count / 2; i < thread_count; ++i) {
                Ref<IDravix> object = created_object(sequence_setup(i));
                ASSERT_TRUE(object);
                made[i] = object.get();
                if (i % 2 == 0) {
                    ASSERT_EQ(CoMarshalInterThreadInterfaceInStream(IID_IDravix, object.get(), &streams[i]),
                              S_OK);
                } else {
                    ASSERT_EQ(CreateStreamOnHGlobal(nullptr, TRUE, &streams[i]), S_OK);
                    ASSERT_EQ(
                        CoMarshalInterface(
                            streams[i], IID_IDravix, object.get(), MSHCTX_INPROC, nullptr, MSHLFLAGS_NORMAL),
                        S_OK);
                    const LARGE_INTEGER start{};
                    ASSERT_EQ(streams[i]->Seek(start, STREAM_SEEK_SET, nullptr), S_OK);
                }
                // The stream holds the object from here.
            }
        });
    }
    ASSERT_FALSE(::testing::Test::HasFatalFailure());

    std::uint64_t together[thread_count] = {};
    bool same_pointer[thread_count] = {};
    std::barrier start_line(thread_count);
    {
        Threads threads;
        for (int i = 0; i < thread_count; ++i) {
            threads.start([&, i] {
                const bool multithreaded = i < thread_count / 2;
                const Apartment apartment(multithreaded ? COINIT_MULTITHREADED : COINIT_APARTMENTTHREADED);
                Ref<IDravix> object;
                if (multithreaded) {
                    object = created_object(sequence_setup(i));
                } else if (i % 2 == 0) {
                    CoGetInterfaceAndReleaseStream(streams[i], IID_IDravix, object.put_void());
                } else {
                    CoUnmarshalInterface(streams[i], IID_IDravix, object.put_void());
                    streams[i]->Release();
                }
                same_pointer[i] = multithreaded || object.get() == made[i];
                clear_error();
                start_line.arrive_and_wait();
                if (object) {
                    together[i] = run_sequence(object.get(), i, frames);
                }
            });
        }
    }
    for (int i = 0; i < thread_count; ++i) {
        SCOPED_TRACE(::testing::Message() << "thread " << i << (i < thread_count / 2 ? " (MTA)" : " (STA)"));
        EXPECT_TRUE(same_pointer[i]) << "the marshaler did not hand over the object itself";
        EXPECT_EQ(together[i], alone[i]);
    }
    print_figure("threads",
                 std::to_string(thread_count) +
                     " threads (4 MTA, 4 STA through the free-threaded marshaler) x " +
                     std::to_string(frames) + " frames: results identical to each sequence alone");
}

TEST(Threads, ReferenceCountsOfASharedObjectStayExact) {
    Ref<IDravix> shared = create_object();
    ASSERT_TRUE(shared);
    IDravix* const object = shared.get();
    const ULONG base = ref_count(object);
    const std::uint64_t rounds = option("DRAVIX_THREAD_FRAMES", 60) * 1000;
    std::atomic<ULONG> counted_at_peak{0};
    std::barrier held(thread_count, [&]() noexcept { counted_at_peak = ref_count(object); });
    {
        Threads threads;
        for (int i = 0; i < thread_count; ++i) {
            threads.start([&] {
                // Pairs that race with every other thread's pairs, then a thousand held at once.
                for (std::uint64_t n = 0; n < rounds; ++n) {
                    object->AddRef();
                    object->Release();
                }
                for (int n = 0; n < 1000; ++n) {
                    object->AddRef();
                }
                held.arrive_and_wait();
                for (int n = 0; n < 1000; ++n) {
                    object->Release();
                }
            });
        }
    }
    EXPECT_EQ(counted_at_peak.load(), base + thread_count * 1000);
    EXPECT_EQ(ref_count(object), base);
}

// Frames per second of the raw door, 640x480 "all": one object on one thread, then eight on eight.
TEST(Threads, ThroughputOfEightObjectsAgainstOne) {
    const std::uint64_t frames = option("DRAVIX_THREAD_RATIO_FRAMES", 0);
    if (frames == 0) {
        GTEST_SKIP() << "scripts/stress measures this (DRAVIX_THREAD_RATIO_FRAMES)";
    }
    Configuration setup;
    setup.columns = 640;
    setup.lines = 480;
    const Frame frames_drawn[2] = {moving_frame(640, 480, 0), moving_frame(640, 480, 1)};
    const auto run = [&](int threads_running) {
        std::barrier start_line(threads_running + 1);
        std::atomic<bool> failed{false};
        std::chrono::steady_clock::time_point start;
        {
            Threads threads;
            for (int i = 0; i < threads_running; ++i) {
                threads.start([&] {
                    const Apartment apartment(COINIT_MULTITHREADED);
                    Ref<IDravix> object = created_object(setup);
                    Ref<_IDravix> raw = object ? raw_of(object.get()) : Ref<_IDravix>();
                    start_line.arrive_and_wait();
                    for (std::uint64_t n = 0; n < frames && raw; ++n) {
                        if (raw->_process_data(
                                const_cast<std::uint8_t*>(frames_drawn[n % 2].pixels.data())) != S_OK) {
                            failed = true;
                        }
                    }
                });
            }
            start_line.arrive_and_wait();
            start = std::chrono::steady_clock::now();
        }
        EXPECT_FALSE(failed.load());
        return static_cast<double>(frames) * threads_running / seconds_since(start);
    };
    // The best of three rounds of each, alternating, so that other work on the machine weighs on
    // both alike.
    double one = 0.0;
    double eight = 0.0;
    for (int round = 0; round < 3; ++round) {
        one = std::max(one, run(1));
        eight = std::max(eight, run(thread_count));
    }
    SYSTEM_INFO system{};
    GetSystemInfo(&system);
    char line[160];
    std::snprintf(
        line,
        sizeof line,
        "640x480 all, raw door, best of 3: %.0f frames/s on 1 thread, %.0f on 8: ratio %.2f (%lu processors)",
        one,
        eight,
        eight / one,
        static_cast<unsigned long>(system.dwNumberOfProcessors));
    print_figure("thread_ratio", line);
}

} // namespace
} // namespace dravix::test
