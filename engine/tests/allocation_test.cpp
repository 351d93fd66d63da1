// Processing a frame allocates nothing, nor does a statistic: every image and sum exists from
// configure on, and so do the threads of an engine that runs frames on several (a thread started
// allocates its state). The test program's global allocation functions count the allocations made while
// frames are processed.
#include "engine_testing.h"
#include "dense/dense_state.h"
#include "fast/band_pool.h"

#include <dravix/dense_flow.h>

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {
// Counts every allocation of the test program, on any thread; read around a stretch of engine calls
// only.
std::atomic<std::size_t> allocations{0};

// The count rises before malloc runs, so a request that fails is counted too. A request for zero
// bytes asks malloc for one, because malloc(0) may return null, which the check below would take
// for exhausted memory, while operator new must return a non-null pointer even then.
void* allocate_plain(std::size_t size) {
    ++allocations;
    void* p = std::malloc(size == 0 ? 1 : size);
    if (p == nullptr) {
        throw std::bad_alloc();
    }
    return p;
}

// Over-aligned blocks by hand (not every C runtime has aligned_alloc): the block malloc returned is
// kept just before the aligned address.
void* allocate_aligned(std::size_t size, std::align_val_t align) {
    ++allocations;
    const std::size_t alignment = static_cast<std::size_t>(align);
    // Room for the saved pointer and the worst shift to the next boundary. With 8-byte pointers,
    // alignment 32 and raw at 1008, start is 1016 and rounds up to 1024: raw is stored at 1016,
    // and the caller's block runs from 1024.
    void* raw = std::malloc(size + alignment + sizeof(void*));
    if (raw == nullptr) {
        throw std::bad_alloc();
    }
    const std::uintptr_t start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    void** aligned = reinterpret_cast<void**>((start + alignment - 1) / alignment * alignment);
    // The slot lies inside the block, since start is already one pointer past raw and rounding
    // only moves it up.
    aligned[-1] = raw;
    return aligned;
}

// Takes only pointers from allocate_aligned: for any other, the word before the block is not a
// malloc address. Null must be caught here because that word is read, whereas free accepts null by
// itself.
void free_aligned(void* p) {
    if (p != nullptr) {
        std::free(static_cast<void**>(p)[-1]);
    }
}

// The nothrow forms report failure as null, so the bad_alloc of the throwing allocators must end
// here; leaving a noexcept function, it would terminate the program.
template <typename Allocate>
void* without_throwing(Allocate allocate) noexcept {
    try {
        return allocate();
    } catch (...) {
        return nullptr;
    }
}
} // namespace

// These operators replace the global ones for the whole program, the test framework included. The
// plain and the aligned families are each replaced in full, so that a block is released by the
// routine that matches its layout. Memory taken by calling malloc directly is not counted.
void* operator new(std::size_t size) {
    return allocate_plain(size);
}
void* operator new[](std::size_t size) {
    return allocate_plain(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return without_throwing([&] { return allocate_plain(size); });
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return without_throwing([&] { return allocate_plain(size); });
}
void* operator new(std::size_t size, std::align_val_t a) {
    return allocate_aligned(size, a);
}
void* operator new[](std::size_t size, std::align_val_t a) {
    return allocate_aligned(size, a);
}
void* operator new(std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return without_throwing([&] { return allocate_aligned(size, a); });
}
void* operator new[](std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept {
    return without_throwing([&] { return allocate_aligned(size, a); });
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
// The size can be ignored: free needs only the pointer.
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
// The aligned forms cannot pass p to free, as it is not the address malloc returned.
void operator delete(void* p, std::align_val_t) noexcept {
    free_aligned(p);
}
void operator delete[](void* p, std::align_val_t) noexcept {
    free_aligned(p);
}
void operator delete(void* p, std::size_t, std::align_val_t) noexcept {
    free_aligned(p);
}
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept {
    free_aligned(p);
}
void operator delete(void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    free_aligned(p);
}
void operator delete[](void* p, std::align_val_t, const std::nothrow_t&) noexcept {
    free_aligned(p);
}

namespace dravix {
namespace {

using testing::EngineTest;
using testing::scrambled_frame;

using Allocation = EngineTest;

TEST_P(Allocation, ProcessingFramesAllocatesNothing) {
    for (const TemporalFilter code : {TemporalFilter::recursive, TemporalFilter::batch}) {
        const std::size_t before_configure = allocations;
        configure(code, ComputationMode::all, 32, 12);
        EXPECT_GT(allocations, before_configure); // the counter sees the engine's images
        const testing::Frame frames[] = {scrambled_frame(32, 12, 0, 255, 1),
                                         scrambled_frame(32, 12, 0, 255, 2)};
        const std::size_t before = allocations;
        for (int n = 0; n < 7; ++n) {
            engine.process_frame(frames[n % 2].descriptor());
        }
        EXPECT_EQ(allocations, before) << "code " << code;
    }
}

TEST_P(Allocation, StatisticsAndTheFramesThatSumForThemAllocateNothing) {
    configure(TemporalFilter::recursive, ComputationMode::all, 32, 12);
    const testing::Frame frames[] = {scrambled_frame(32, 12, 0, 255, 1), scrambled_frame(32, 12, 0, 255, 2)};
    const std::size_t before = allocations;
    for (int n = 0; n < 5; ++n) {
        engine.process_frame(frames[n % 2].descriptor());
        testing::ask_all_six(engine);
    }
    EXPECT_EQ(allocations, before);
}

TEST(AllocationOnThreads, FramesOnSeveralThreadsAllocateNothingAndStartNoThread) {
    if (!fast::threads_available) {
        GTEST_SKIP() << "this build starts no thread: every frame runs on the calling thread";
    }
    for (const TemporalFilter code : {TemporalFilter::recursive, TemporalFilter::batch}) {
        FlowEngine engine;
        ASSERT_TRUE(engine.set_threads(4));
        const std::size_t before_configure = allocations;
        ASSERT_TRUE(engine.configure(32, 24, ComputationMode::all, code, Settings{}));
        EXPECT_GT(allocations, before_configure);
        ASSERT_EQ(core_of(engine).frame_bands(), 4);
        const testing::Frame frames[] = {scrambled_frame(32, 24, 0, 255, 1),
                                         scrambled_frame(32, 24, 0, 255, 2)};
        const std::size_t before = allocations;
        for (int n = 0; n < 7; ++n) {
            engine.process_frame(frames[n % 2].descriptor());
            testing::ask_all_six(engine);
        }
        EXPECT_EQ(allocations, before) << "code " << code;
    }
}

// The dense flow allocates when it is sized, never for a pair, a frame of a sequence or its affine fit,
// on one thread or several.
TEST(DenseFlowAllocation, PairsAndFramesAllocateNothingOnceSized) {
    const testing::Frame frames[] = {scrambled_frame(48, 40, 0, 255, 1), scrambled_frame(48, 40, 0, 255, 2)};
    for (const std::int32_t threads : {1, 4}) {
        DenseFlowOptions options;
        options.threads = threads;
        DenseFlow flow(options);
        const std::size_t before_sizing = allocations;
        ASSERT_TRUE(flow.compute(frames[0].descriptor(), frames[1].descriptor())) << flow.error();
        EXPECT_GT(allocations, before_sizing);
        // Every stage on the threads, small as the frames are.
        DenseFlowPeer::estimator(flow).band_work = 1;
        const std::size_t before = allocations;
        std::array<float, 6> params{};
        for (int n = 0; n < 5; ++n) {
            flow.compute(frames[n % 2].descriptor(), frames[(n + 1) % 2].descriptor());
            flow.push(frames[n % 2].descriptor());
            flow.fit_affine(params);
        }
        EXPECT_EQ(allocations, before) << threads << " threads";
    }
}

INSTANTIATE_TEST_SUITE_P(Pipelines,
                         Allocation,
                         ::testing::Values(Pipeline::reference, Pipeline::fast),
                         testing::pipeline_name);

} // namespace
} // namespace dravix
