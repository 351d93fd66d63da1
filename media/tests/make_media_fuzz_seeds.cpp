// Writes the seed corpora of the media fuzzers: small well-formed PGM files of each kind into
// <folder>/pgm and .flo files into <folder>/flo.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A file that could not be opened leaves the stream in a failed state, so the check after the
// write catches that too and ends the program with status 1.
void write(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        std::exit(1);
    }
}

// Lowest byte first whatever the machine's own order: 0x3FC00000 becomes 00 00 C0 3F. The result
// may hold NUL bytes, so its length counts, not a terminator.
std::string le32(unsigned value) {
    std::string out;
    for (int i = 0; i < 4; ++i) {
        out += static_cast<char>((value >> (8 * i)) & 0xFF);
    }
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_media_fuzz_seeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    // Existing folders are no error, so a second run overwrites the seeds.
    std::filesystem::create_directories(folder / "pgm");
    std::filesystem::create_directories(folder / "flo");
    // Above a maximum of 255, binary samples take two bytes, high byte first: in the third seed 03
    // e8 is 1000, exactly its maximum.
    const std::vector<std::string> pgms = {
        std::string("P5\n3 2\n255\n") + "\x00\x80\xff\x01\x02\x03",
        std::string("P5 # comment\n2 2\n65535\n") + std::string("\x00\x01\x80\x00\xff\xff\x12\x34", 8),
        "P5 2 1 1000 " + std::string("\x03\xe8\x00\x00", 4),
        "P2\n# plain\n3 2\n15\n0 7 15\n1 2 3\n",
        "P2 1 1 255 42",
    };
    for (std::size_t i = 0; i < pgms.size(); ++i) {
        write(folder / "pgm" / ("seed" + std::to_string(i) + ".pgm"), pgms[i]);
    }
    // 1 x 1 and 2 x 3 fields, the second with unknown flow (1e10) in one pixel.
    std::string small = "PIEH" + le32(1) + le32(1) + le32(0x3FC00000) + le32(0xC0000000);
    std::string field = "PIEH" + le32(2) + le32(3);
    for (int i = 0; i < 12; ++i) {
        // The 12 floats are two per pixel for 6 pixels; i = 5 is the second value of the third
        // pixel. The others are float bit patterns rising from 1.0: i = 1 gives 1.125 and i = 8
        // gives 2.0.
        field += le32(i == 5 ? 0x501502F9 : 0x3F800000 + static_cast<unsigned>(i) * 0x100000);
    }
    write(folder / "flo" / "seed0.flo", small);
    write(folder / "flo" / "seed1.flo", field);
    return 0;
}
