// make_fuzz_seeds DIR: writes one file per well-formed case of the reader's test table into DIR, as the
// fuzzer's seed corpus: every header kind, bit count and compression the reader accepts, the run-length
// encodings among them (encoded and absolute runs, deltas, early ends), so that mutations reach the
// run-length decoder with well-formed streams to start from.
#include "bitmap_cases.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_fuzz_seeds DIR\n");
        return 2;
    }
    int index = 0;
    for (const dravix::media::testing::ValidCase& c : dravix::media::testing::valid_cases()) {
        const std::string path = std::string(argv[1]) + "/seed" + std::to_string(index++) + ".bmp";
        const std::vector<std::uint8_t> bytes = dravix::media::testing::build_bitmap(c.spec);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (file == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size() ||
            std::fclose(file) != 0) {
            std::fprintf(stderr, "make_fuzz_seeds: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}
