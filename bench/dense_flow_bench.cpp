// The dense-flow benchmark: Dravix's DenseFlow beside OpenCV's DIS (ultrafast, fast, medium) and
// Farneback on the pairs scripts/lib/dense_suite.py writes, one thread each. Prints, per frame size,
// the mean endpoint error of every case over the interior and the time per pair, from interleaved
// rounds: each round times every method over all pairs of the size, one method after another in an
// order that turns from round to round, and the ratios to DIS-fast are taken within each round.
//
//   dravix_dense_bench <suite folder> [--rounds N] [--repeats N] [--finest L] [--stride S] [--iterations K]
//   [--only-dravix] [--threads 1,2,4,8]
//
// With --threads, Dravix's DenseFlow alone on each of those numbers of threads (DenseFlowOptions::
// threads), in interleaved rounds likewise, with its speed-up over the first number within each round.
//
#include <dravix/dense_flow.h>

#include <opencv2/core.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// One case of the suite: a is the earlier frame, b the later one, and truth holds the motion
// between them as (u, v) per pixel. The margin is the width of the border that mean_epe leaves out
// on every side.
struct Pair {
    std::string name;
    int width = 0;
    int height = 0;
    int margin = 0;
    cv::Mat a;
    cv::Mat b;
    cv::Mat truth; // CV_32FC2
};

// Reads the header as whitespace-separated tokens, so a header with a comment line fails the check
// and throws. Only files with a maximum value of 255 pass, which means one byte per pixel.
cv::Mat read_pgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    int w = 0, h = 0, maxval = 0;
    in >> magic >> w >> h >> maxval;
    // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace in
    // general would also swallow leading pixels whose values happen to be whitespace codes, such
    // as 32.
    in.get();
    if (!in || magic != "P5" || maxval != 255 || w <= 0 || h <= 0) {
        throw std::runtime_error("not an 8-bit PGM: " + path);
    }
    // A newly allocated Mat has no padding between its rows, so the whole image can be read in one
    // call.
    cv::Mat m(h, w, CV_8UC1);
    in.read(reinterpret_cast<char*>(m.data), static_cast<std::streamsize>(w) * h);
    // A read that meets the end of the file early sets the fail state, so this test catches a
    // truncated image.
    if (!in) {
        throw std::runtime_error("short PGM: " + path);
    }
    return m;
}

// The file starts with 12 bytes: a four-byte tag, then width and height as 32-bit integers. After
// them come the rows of (u, v) float pairs. The bytes are used in the machine's own order, without
// swapping.
cv::Mat read_flo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    char tag[4];
    std::int32_t wh[2];
    in.read(tag, 4);
    in.read(reinterpret_cast<char*>(wh), 8);
    if (!in || std::string(tag, 4) != "PIEH" || wh[0] <= 0 || wh[1] <= 0) {
        throw std::runtime_error("not a .flo file: " + path);
    }
    // The file gives width first while Mat takes rows first, hence the exchanged indices.
    cv::Mat m(wh[1], wh[0], CV_32FC2);
    // Two floats make 8 bytes per pixel, so a 640x480 field is 307200 * 8 = 2457600 bytes.
    in.read(reinterpret_cast<char*>(m.data), static_cast<std::streamsize>(wh[0]) * wh[1] * 8);
    if (!in) {
        throw std::runtime_error("short .flo file: " + path);
    }
    return m;
}

// Averages the length of the error vector over pixels at least margin away from each edge. An
// error of 3 in u and 4 in v counts as 5. With a margin of 10, a 640x480 pair averages 620 * 460 =
// 285200 pixels. The margin must leave some pixels, since their count is the divisor, and both
// images must have the same size.
double mean_epe(const cv::Mat& flow, const cv::Mat& truth, int margin) {
    double sum = 0.0;
    long count = 0;
    for (int y = margin; y < flow.rows - margin; ++y) {
        const auto* f = flow.ptr<cv::Vec2f>(y);
        const auto* t = truth.ptr<cv::Vec2f>(y);
        for (int x = margin; x < flow.cols - margin; ++x) {
            const double du = f[x][0] - t[x][0];
            const double dv = f[x][1] - t[x][1];
            sum += std::sqrt(du * du + dv * dv);
            ++count;
        }
    }
    return sum / static_cast<double>(count);
}

// One method: computes the flow of a pair into a CV_32FC2 image.
struct Method {
    std::string name;
    std::function<void(const Pair&, cv::Mat&)> run;
};

// Builds the table of methods in a fixed order: Dravix first, then DIS ultrafast, fast and medium,
// then Farneback. The main function depends on these positions: it keeps index 0 for runs with
// Dravix alone and takes index 2 as the reference, so a new method belongs at the end.
std::vector<Method> methods(const dravix::DenseFlowOptions& options) {
    std::vector<Method> out;
    // A std::function must be copyable, so the lambda holds the object through a shared pointer.
    // All pairs then run through the same DenseFlow instance.
    auto dense = std::make_shared<dravix::DenseFlow>(options);
    out.push_back({"Dravix dense", [dense](const Pair& p, cv::Mat& flow) {
                       const auto a = dravix::describe_frame(
                           p.width, p.height, static_cast<std::int64_t>(p.a.step), p.a.data);
                       const auto b = dravix::describe_frame(
                           p.width, p.height, static_cast<std::int64_t>(p.b.step), p.b.data);
                       if (!dense->compute(a, b)) {
                           throw std::runtime_error(dense->error());
                       }
                       // Allocates only when the size or type differs from what the image already
                       // has.
                       flow.create(p.height, p.width, CV_32FC2);
                       const float* u = dense->u().data;
                       const float* v = dense->v().data;
                       for (int y = 0; y < p.height; ++y) {
                           auto* row = flow.ptr<cv::Vec2f>(y);
                           for (int x = 0; x < p.width; ++x) {
                               // The u and v results are separate planes with rows exactly one
                               // width apart. They are interleaved here because mean_epe and the
                               // OpenCV methods use two-channel images. The copy is part of this
                               // method's run and so of its measured time.
                               const std::size_t i = static_cast<std::size_t>(y) * p.width + x;
                               row[x] = {u[i], v[i]};
                           }
                       }
                   }});
    const std::pair<const char*, int> presets[] = {{"DIS ultrafast", cv::DISOpticalFlow::PRESET_ULTRAFAST},
                                                   {"DIS fast", cv::DISOpticalFlow::PRESET_FAST},
                                                   {"DIS medium", cv::DISOpticalFlow::PRESET_MEDIUM}};
    for (const auto& [name, preset] : presets) {
        // The lambda captures this pointer by value, which keeps the DIS object alive after the
        // loop has moved on to the next preset.
        cv::Ptr<cv::DISOpticalFlow> dis = cv::DISOpticalFlow::create(preset);
        // DIS takes a flow image of the frames' size as its starting guess: each pair starts from an
        // empty one, as a call without a guess does.
        out.push_back({name, [dis](const Pair& p, cv::Mat& flow) {
                           flow.release();
                           dis->calc(p.a, p.b, flow);
                       }});
    }
    // The settings are a pyramid scale of 0.5, 3 levels, a window of 15, 3 iterations, a
    // neighbourhood of 5 with sigma 1.2, and no flags. Without the initial-flow flag, whatever the
    // flow image held before is not used as a guess.
    out.push_back({"Farneback", [](const Pair& p, cv::Mat& flow) {
                       cv::calcOpticalFlowFarneback(p.a, p.b, flow, 0.5, 3, 15, 3, 5, 1.2, 0);
                   }});
    return out;
}

// Takes its argument by value, so sorting leaves the caller's figures in round order. An even
// count averages the two middle values: 1, 2, 4, 9 gives 3. The list must not be empty.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// Computes a pair and leaves the result inside dense, without the copy into a two-channel image.
// The thread table uses it both to compare results and to time them.
void run_dense(dravix::DenseFlow& dense, const Pair& p) {
    const auto a = dravix::describe_frame(p.width, p.height, static_cast<std::int64_t>(p.a.step), p.a.data);
    const auto b = dravix::describe_frame(p.width, p.height, static_cast<std::int64_t>(p.b.step), p.b.data);
    if (!dense.compute(a, b)) {
        throw std::runtime_error(dense.error());
    }
}

// Interleaved rounds: each round times run(k, pair) for every runner k over all pairs, `repeats` times,
// one runner after another in an order that turns from round to round. ms_per_pair[k][r] is runner k's
// time per pair in round r.
template <class Run>
std::vector<std::vector<double>>
time_rounds(std::size_t runners, const std::vector<Pair>& pairs, int rounds, int repeats, Run&& run) {
    std::vector<std::vector<double>> ms_per_pair(runners);
    for (int r = 0; r < rounds; ++r) {
        for (std::size_t j = 0; j < runners; ++j) {
            // Rotates the starting runner by one each round. With three runners, round 0 runs 0,
            // 1, 2 and round 1 runs 1, 2, 0, so the first place does not stay with one runner.
            // Each runner still has exactly one turn per round.
            const std::size_t k = (j + static_cast<std::size_t>(r)) % runners;
            const auto start = std::chrono::steady_clock::now();
            for (int t = 0; t < repeats; ++t) {
                for (const Pair& p : pairs) {
                    run(k, p);
                }
            }
            const std::chrono::duration<double, std::milli> spent = std::chrono::steady_clock::now() - start;
            // Appending once per round makes the position in the list the round number, which the
            // ratios within a round depend on. For example, 240 ms for 3 repeats over 4 pairs is
            // recorded as 20 ms per pair.
            ms_per_pair[k].push_back(spent.count() / static_cast<double>(repeats * pairs.size()));
        }
    }
    return ms_per_pair;
}

// The time per pair of the dense flow on each number of threads: each round times every number over
// all pairs of the size, one after another in an order that turns from round to round, and the
// speed-ups over the first number are taken within each round. The flows are checked to be the same
// bits as the first number's first.
void thread_table(const std::string& size,
                  const std::vector<Pair>& pairs,
                  const dravix::DenseFlowOptions& options,
                  const std::vector<int>& counts,
                  int rounds,
                  int repeats) {
    const std::size_t m = counts.size();
    std::vector<std::unique_ptr<dravix::DenseFlow>> flows;
    for (const int threads : counts) {
        // Each count gets its own copy of the options and its own object, so the flows differ in
        // their number of threads alone.
        dravix::DenseFlowOptions o = options;
        o.threads = threads;
        flows.push_back(std::make_unique<dravix::DenseFlow>(o));
        // The pairs passed in share one size, so the first one can stand for all. A refusal here
        // ends the run before anything is timed.
        if (!flows.back()->configure(pairs.front().width, pairs.front().height)) {
            throw std::runtime_error(flows.back()->error());
        }
    }
    for (const Pair& p : pairs) {
        // Index 0 has to run first for each pair, because the later counts are compared with the
        // result it holds for that same pair. The pass also means that every object has computed
        // every pair once before timing begins.
        for (std::size_t k = 0; k < m; ++k) {
            run_dense(*flows[k], p);
            const std::size_t bytes = flows[k]->u().pixel_count() * sizeof(float);
            // Compares bytes instead of values, so even 0.0 against -0.0 counts as a difference.
            // Both flow components and the confidence must match.
            if (std::memcmp(flows[k]->u().data, flows[0]->u().data, bytes) != 0 ||
                std::memcmp(flows[k]->v().data, flows[0]->v().data, bytes) != 0 ||
                std::memcmp(flows[k]->confidence().data, flows[0]->confidence().data, bytes) != 0) {
                throw std::runtime_error("the flow on " + std::to_string(counts[k]) +
                                         " threads differs from " + std::to_string(counts[0]) +
                                         " threads' on " + p.name);
            }
        }
    }
    const std::vector<std::vector<double>> ms = time_rounds(
        m, pairs, rounds, repeats, [&](std::size_t k, const Pair& p) { run_dense(*flows[k], p); });
    std::vector<std::vector<double>> speedup(m);
    for (std::size_t k = 0; k < m; ++k) {
        for (int r = 0; r < rounds; ++r) {
            const auto i = static_cast<std::size_t>(r);
            // Divides times from the same round, so a slowdown of the machine that lasts the whole
            // round largely cancels. If the first count takes 12 ms and this one 4 ms, the
            // speed-up is 3. The first row compares with itself and shows 1.
            speedup[k].push_back(ms[0][i] / ms[k][i]);
        }
    }
    std::printf("### %s: time per pair on threads (%d rounds of %d runs per pair, %zu pairs)\n\n",
                size.c_str(),
                rounds,
                repeats,
                pairs.size());
    std::printf("| threads | fastest ms/pair | pairs/s | speed-up over %d, median [lowest-highest] |\n"
                "|---:|---:|---:|---:|\n",
                counts[0]);
    for (std::size_t k = 0; k < m; ++k) {
        // The pairs per second in the next column follow from this fastest round: 4 ms per pair
        // gives 1000 / 4 = 250.
        const double fastest = *std::min_element(ms[k].begin(), ms[k].end());
        const auto [lo, hi] = std::minmax_element(speedup[k].begin(), speedup[k].end());
        std::printf("| %d | %.2f | %.1f | %.2f [%.2f-%.2f] |\n",
                    counts[k],
                    fastest,
                    1000.0 / fastest,
                    median(speedup[k]),
                    *lo,
                    *hi);
    }
    std::printf("\n");
    // Makes each finished table appear at once even when the output goes to a file or a pipe.
    std::fflush(stdout);
}

} // namespace

// Reads the options, loads the whole suite into memory, and then prints either the thread tables
// or the comparison of methods. No file is read while anything is being timed. It returns 2 for a
// bad command line, 1 when the manifest cannot be opened and 0 once the tables are printed.
int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr,
                     "usage: %s <suite folder> [--rounds N] [--repeats N] [--finest L] [--stride S] "
                     "[--iterations K] [--smoothing R] [--only-dravix] [--threads 1,2,4,8]\n",
                     argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    int rounds = 5;
    int repeats = 3;
    bool only_dravix = false;
    std::vector<int> thread_counts;
    dravix::DenseFlowOptions options;
    // Options come as a name and a value, hence the step of two.
    for (int i = 2; i < argc; i += 2) {
        const std::string key = argv[i];
        if (key == "--only-dravix") {
            only_dravix = true;
            // This flag has no value, so stepping back one cancels half of the loop's increment:
            // from index 3 the loop goes on at 4, not 5.
            --i;
            continue;
        }
        if (i + 1 >= argc) {
            std::fprintf(stderr, "%s needs a value\n", key.c_str());
            return 2;
        }
        if (key == "--threads") {
            std::istringstream list(argv[i + 1]);
            std::string item;
            // The order given is kept, and the first number becomes the base of the speed-ups:
            // "1,2,4" compares 2 and 4 with 1. A list with any entry selects the thread tables
            // further down.
            while (std::getline(list, item, ',')) {
                thread_counts.push_back(std::atoi(item.c_str()));
            }
            continue;
        }
        const int value = std::atoi(argv[i + 1]);
        if (key == "--rounds") {
            rounds = value;
        } else if (key == "--repeats") {
            repeats = value;
        } else if (key == "--finest") {
            options.finest_level = value;
        } else if (key == "--stride") {
            options.patch_stride = value;
        } else if (key == "--iterations") {
            options.iterations = value;
        } else if (key == "--smoothing") {
            options.smoothing = value;

        } else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }
    // Holds the OpenCV methods to a single thread, as the heading of the timing table says.
    cv::setNumThreads(1);

    std::map<std::string, std::vector<Pair>> by_size;
    // The map sorts its keys as text, which would put 1280x720 before 640x480. This list keeps the
    // order in which sizes first appear in the manifest, and the tables follow it.
    std::vector<std::string> size_order;
    {
        std::ifstream manifest(folder + "/manifest.txt");
        if (!manifest) {
            std::fprintf(stderr, "no manifest.txt in %s\n", folder.c_str());
            return 1;
        }
        std::string line;
        while (std::getline(manifest, line)) {
            std::istringstream fields(line);
            Pair p;
            fields >> p.name >> p.width >> p.height >> p.margin;
            // A blank line, or one without a name and three numbers, is skipped. Further fields on
            // a line are ignored.
            if (!fields) {
                continue;
            }
            p.a = read_pgm(folder + "/" + p.name + "-a.pgm");
            p.b = read_pgm(folder + "/" + p.name + "-b.pgm");
            p.truth = read_flo(folder + "/" + p.name + ".flo");
            // The pairs are grouped by the manifest's width and height. These must agree with the
            // image files, because the Dravix runs describe the pixel buffers with them.
            const std::string size = std::to_string(p.width) + "x" + std::to_string(p.height);
            if (by_size.find(size) == by_size.end()) {
                size_order.push_back(size);
            }
            // Moves the pair into its group, so its name and size must not be used after this
            // line.
            by_size[size].push_back(std::move(p));
        }
    }

    // The thread tables replace the comparison of methods: the program ends here without building
    // the OpenCV methods, and the true flows go unused.
    if (!thread_counts.empty()) {
        std::printf("Dravix dense options: finest_level %d, patch_stride %d, iterations %d, smoothing %d\n\n",
                    options.finest_level,
                    options.patch_stride,
                    options.iterations,
                    options.smoothing);
        for (const std::string& size : size_order) {
            thread_table(size, by_size[size], options, thread_counts, rounds, repeats);
        }
        return 0;
    }

    std::vector<Method> all = methods(options);
    if (only_dravix) {
        all.resize(1); // tuning runs: the baselines' figures stay as a full run measured them
    }
    const std::size_t m = all.size();
    std::printf(
        "Dravix dense options: finest_level %d, patch_stride %d, iterations %d, smoothing %d; %d rounds "
        "of %d runs "
        "per pair\n\n",
        options.finest_level,
        options.patch_stride,
        options.iterations,
        options.smoothing,
        rounds,
        repeats);
    for (const std::string& size : size_order) {
        const std::vector<Pair>& pairs = by_size[size];
        // Accuracy: one run of each method on each pair.
        std::vector<std::vector<double>> epe(pairs.size(), std::vector<double>(m));
        // All methods write into this one image, in the accuracy pass and in the timed rounds
        // alike, so an error has to be computed before the next method runs.
        cv::Mat flow;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            for (std::size_t k = 0; k < m; ++k) {
                all[k].run(pairs[i], flow);
                epe[i][k] = mean_epe(flow, pairs[i].truth, pairs[i].margin);
            }
        }
        // Speed: interleaved rounds.
        const std::size_t reference = only_dravix ? 0 : 2; // DIS fast
        const std::vector<std::vector<double>> ms = time_rounds(
            m, pairs, rounds, repeats, [&](std::size_t k, const Pair& p) { all[k].run(p, flow); });
        std::vector<std::vector<double>> ratio(m);
        for (std::size_t k = 0; k < m; ++k) {
            for (int r = 0; r < rounds; ++r) {
                const auto i = static_cast<std::size_t>(r);
                // A ratio above 1 means slower than the reference: 30 ms against 20 ms in the same
                // round gives 1.5. The median of these ratios is taken later, which is not the
                // same as the ratio of the two medians.
                ratio[k].push_back(ms[k][i] / ms[reference][i]);
            }
        }

        std::printf("### %s: mean endpoint error (px) over the interior\n\n| case |", size.c_str());
        for (const Method& method : all) {
            std::printf(" %s |", method.name.c_str());
        }
        std::printf("\n|---|");
        for (std::size_t k = 0; k < m; ++k) {
            std::printf("---:|");
        }
        std::printf("\n");
        std::vector<double> mean(m, 0.0);
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            // Drops the last dash and what follows, so "name-640x480" is shown as "name" under a
            // heading that already gives the size. A name without a dash is kept whole, since
            // rfind then returns npos.
            std::string name = pairs[i].name.substr(0, pairs[i].name.rfind('-'));
            std::printf("| %s |", name.c_str());
            for (std::size_t k = 0; k < m; ++k) {
                std::printf(" %.3f |", epe[i][k]);
                // Adds each case's share straight away, so every pair weighs the same: errors of
                // 0.2 and 0.4 add 0.1 and 0.2 and give a mean of 0.3.
                mean[k] += epe[i][k] / static_cast<double>(pairs.size());
            }
            std::printf("\n");
        }
        std::printf("| **mean** |");
        for (std::size_t k = 0; k < m; ++k) {
            std::printf(" **%.3f** |", mean[k]);
        }
        std::printf("\n\n### %s: time per pair, one thread (%d rounds)\n\n", size.c_str(), rounds);
        std::printf("| method | median ms | fastest ms | time / DIS fast, median [lowest-highest] |\n"
                    "|---|---:|---:|---:|\n");
        for (std::size_t k = 0; k < m; ++k) {
            // These are iterators into this method's ratios, so the list must hold at least one
            // round and stay unchanged until the row is printed.
            const auto [lo, hi] = std::minmax_element(ratio[k].begin(), ratio[k].end());
            std::printf("| %s | %.2f | %.2f | %.2f [%.2f-%.2f] |\n",
                        all[k].name.c_str(),
                        median(ms[k]),
                        *std::min_element(ms[k].begin(), ms[k].end()),
                        median(ratio[k]),
                        *lo,
                        *hi);
        }
        std::printf("\n");
        std::fflush(stdout);
    }
    return 0;
}
