// The threads one engine runs a frame on: started by configure and stopped by release_buffers, so that
// a frame creates no thread and allocates nothing. run() hands every thread one band index and
// returns once all have finished; the calling thread takes band 0 itself.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace dravix::fast {

// Whether this build can start threads: the wasm build (emscripten without its pthreads) cannot, and
// runs every frame on the calling thread.
#if defined(__EMSCRIPTEN__) && !defined(__EMSCRIPTEN_PTHREADS__)
inline constexpr bool threads_available = false;
#else
inline constexpr bool threads_available = true;
#endif

class BandPool {
  public:
    using Job = void (*)(void* context, int band);

    BandPool() = default;
    ~BandPool() { stop(); }
    BandPool(const BandPool&) = delete;
    BandPool& operator=(const BandPool&) = delete;

    // Starts threads - 1 workers (none for 1). Returns false, with none running, when the system
    // refuses a thread.
    bool start(int threads);
    void stop();
    int threads() const { return static_cast<int>(workers_.size()) + 1; }

    // Runs job(context, b) for every band b from 0 to threads() - 1, each on its own thread, and waits
    // for all of them. What the bands write is visible to the caller when it returns.
    void run(Job job, void* context);

  private:
    // The loop of one worker; `seen` is the generation of runs it has already taken part in.
    void work(int band, std::uint64_t seen);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::uint64_t generation_ = 0;
    int pending_ = 0;
    bool stopping_ = false;
    Job job_ = nullptr;
    void* context_ = nullptr;
};

} // namespace dravix::fast
