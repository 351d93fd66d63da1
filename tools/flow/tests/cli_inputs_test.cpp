// The inputs: the same frames as a lossless video, listed image files, numbered patterns of PNG and
// of run-length encoded BMP, raw bytes on standard input (from ffmpeg in a pipeline too) and in a
// file all give the same records, which are the engine's own; --start, --step and --frames select.
#include "engine_reference.h"
#include "media_testing.h"
#include "record_text.h"
#include "test_material.h"
#include "tool_process.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <charconv>
#include <string>
#include <vector>

namespace dravix::flow::testing {
namespace {

using media::testing::ScratchDir;

constexpr std::int32_t w = 30; // not a multiple of 4: the engine takes it with its stride
constexpr std::int32_t h = 22;

// The CSV without its timestamp column, which only a video has.
Table records_without_time(const std::string& csv) {
    // The text is parsed into a new Table, so this copy stays as it is when a later run writes the
    // same CSV path again.
    Table table = parse_csv(csv);
    // The timestamp is the second cell, behind the frame number. It goes from the header and from
    // each row alike, so an index found in the header still fits the rows: what was column 2 is
    // column 1 afterwards.
    const auto drop = [](std::vector<std::string>& row) { row.erase(row.begin() + 1); };
    drop(table.header);
    for (auto& row : table.rows) {
        drop(row);
    }
    return table;
}

// Where the column of that name is.
std::size_t column_of(const Table& table, const std::string& name) {
    // ASSERT_NE cannot stand in a function that returns a value. A missing name therefore records
    // a failure and the function goes on, returning header.size(); the result is an index into a
    // row only when the name was found.
    const auto found = std::find(table.header.begin(), table.header.end(), name);
    EXPECT_NE(found, table.header.end()) << name;
    return static_cast<std::size_t>(found - table.header.begin());
}

TEST(FlowInputs, EveryKindOfInputGivesTheSameRecords) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    const auto frames = moving_sequence(w, h, 6, 0.7, -0.4);
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // The paths are kept for the PGM files alone, because that case names each file on the command
    // line. The other image cases reach their files through a pattern.
    const auto pgm = write_images(dir / "pgm", ImageKind::pgm, w, h, frames);
    write_images(dir / "png", ImageKind::png, w, h, frames);
    write_images(dir / "rle", ImageKind::bmp_rle8, w, h, frames);
    media::testing::write_file(dir / "frames.raw", raw_bytes(frames));
    std::string why;
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", w, h, frames, why)) << why;

    // Every run in this test writes this one path, so each result has to be parsed before the next
    // run starts.
    const std::string csv = (dir / "out.csv").string();
    // The recursive filter, whose first frame is the only warm-up, as the reference below runs it.
    const auto first = run_tool({(dir / "in.mkv").string(), "--temporal", "recursive", "--csv", csv});
    ASSERT_EQ(first.status, 0) << first.err;
    const Table video = parse_csv(text_of(csv));
    // The container's timestamps, 25 frames a second.
    ASSERT_EQ(video.rows.size(), frames.size());
    // The times are compared as doubles without a tolerance: frame 5 has to read back as exactly
    // 0.2.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(std::stod(video.rows[i][1]), 0.04 * static_cast<double>(i));
    }
    // The video's records become the yardstick for all the other inputs. They are parsed here,
    // before the loop below overwrites the file.
    const Table expected = records_without_time(text_of(csv));

    std::vector<std::string> listed;
    for (const auto& path : pgm) {
        listed.push_back(path.string());
    }
    // The flag is needed besides the "-" argument: the argument tells the tool where to read, the
    // flag tells the test to feed the bytes.
    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool on_standard_input;
    };
    const std::vector<Case> cases = {
        {"PGM files listed", listed, false},
        {"PNG pattern", {(dir / "png" / "frame-%04d.png").string()}, false},
        {"run-length encoded BMP pattern", {(dir / "rle" / "frame-%04d.bmp").string()}, false},
        {"raw frames on standard input", {"-", "--size", size}, true},
        {"raw frames in a file", {"--size", size, (dir / "frames.raw").string()}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case is const, so its arguments are copied before the shared options are added
        // behind them.
        std::vector<std::string> args = c.args;
        args.insert(args.end(), {"--temporal", "recursive", "--csv", csv});
        const auto result =
            c.on_standard_input ? run_tool_with_input(args, raw_bytes(frames)) : run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const Table got = records_without_time(text_of(csv));
        // Cells are compared as text, so a number that is equal but written differently fails too.
        EXPECT_EQ(got.header, expected.header);
        EXPECT_EQ(got.rows, expected.rows);
    }

    // And those records are the engine's own on these frames.
    const auto reference = reference_run(frames, w, h);
    // The index belongs to the table without timestamps and would be one too low for the table
    // named video.
    const std::size_t mean_u = column_of(expected, "flow_mean_u");
    // The recursive filter's first frame only seeds it: no motion to report.
    EXPECT_EQ(expected.rows[0][mean_u], "");
    // Checking the video's records is enough here, since the loop above found those of the other
    // inputs equal to them.
    for (std::size_t i = 1; i < frames.size(); ++i) {
        EXPECT_EQ(std::stod(expected.rows[i][mean_u]), reference[i].values.at("flow_mean_u")) << i;
    }
}

TEST(FlowInputs, FfmpegPipesFramesIn) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    const auto frames = moving_sequence(w, h, 9, 0.4, 0.6);
    std::string why;
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", w, h, frames, why)) << why;
    const std::string size = std::to_string(w) + "x" + std::to_string(h);
    // As users do: ffmpeg decodes to gray and pipes the frames in.
    const std::string pipeline = media::testing::ffmpeg_program() + " -nostdin -loglevel error -i " +
                                 (dir / "in.mkv").string() + " -f rawvideo -pix_fmt gray - | " +
                                 tool_program() + " - --size " + size + " --csv " +
                                 (dir / "piped.csv").string();
    // A shell's pipeline returns the status of its last command, here the tool. A failure of
    // ffmpeg alone would not show in the status, which is why the output has to be empty as well:
    // at this log level ffmpeg prints errors only.
    const auto piped = media::testing::run({"/bin/sh", "-c", pipeline});
    ASSERT_EQ(piped.status, 0) << piped.output;
    EXPECT_EQ(piped.output, "");
    // Neither run names a filter, so both use the tool's default and can be compared.
    const auto direct = run_tool({(dir / "in.mkv").string(), "--csv", (dir / "direct.csv").string()});
    ASSERT_EQ(direct.status, 0) << direct.err;
    const Table table = records_without_time(text_of(dir / "piped.csv"));
    // Two tables that both lost the same frames would still be equal, so the count is checked by
    // itself.
    ASSERT_EQ(table.rows.size(), frames.size());
    EXPECT_EQ(table.rows, records_without_time(text_of(dir / "direct.csv")).rows);
}

TEST(FlowInputs, StartStepAndFramesSelectWhatTheEngineSees) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    const auto frames = moving_sequence(w, h, 10, -0.5, 0.5);
    write_images(dir / "pgm", ImageKind::pgm, w, h, frames);
    std::string why;
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", w, h, frames, why)) << why;
    struct Case {
        std::vector<std::string> options;
        std::vector<int> taken;
    };
    // With --start 2, --step 3 and --frames 2 the candidates are 2, 5 and 8, and the count stops
    // after 5. With --start 9 and --step 5 the next would be 14, past the end, so one frame is
    // left. Asking for 100 frames of ten is no error.
    const std::vector<Case> cases = {
        {{}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
        {{"--start", "7"}, {7, 8, 9}},
        {{"--step", "3"}, {0, 3, 6, 9}},
        {{"--start", "2", "--step", "3", "--frames", "2"}, {2, 5}},
        {{"--frames", "4"}, {0, 1, 2, 3}},
        {{"--start", "9", "--step", "5"}, {9}},
        {{"--frames", "100"}, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const std::string input : {"pgm/frame-%04d.pgm", "in.mkv"}) {
        for (const Case& c : cases) {
            std::string name = input;
            for (const std::string& o : c.options) {
                name += " " + o;
            }
            SCOPED_TRACE(name);
            std::vector<std::string> args = {
                (dir / input).string(), "--temporal", "recursive", "--csv", (dir / "out.csv").string()};
            args.insert(args.end(), c.options.begin(), c.options.end());
            const auto result = run_tool(args);
            ASSERT_EQ(result.status, 0) << result.err;
            const Table table = parse_csv(text_of(dir / "out.csv"));
            // The engine gets the taken frames as a sequence of their own: after frame 2 comes
            // frame 5, and the motion is that between these two.
            std::vector<Picture> taken;
            std::vector<std::string> indices;
            for (int i : c.taken) {
                taken.push_back(frames[static_cast<std::size_t>(i)]);
                // Records keep a frame's number in the input, not its place among those taken.
                indices.push_back(std::to_string(i));
            }
            const auto reference = reference_run(taken, w, h);
            ASSERT_EQ(table.rows.size(), c.taken.size());
            const std::size_t mean_u = column_of(table, "flow_mean_u");
            const std::size_t motion = column_of(table, "motion_index");
            for (std::size_t k = 0; k < c.taken.size(); ++k) {
                EXPECT_EQ(table.rows[k][0], indices[k]);
                if (input == "in.mkv") {
                    // The container's milliseconds divided once: 0.28, not 280 * 0.001 =
                    // 0.28000000000000003.
                    char text[32];
                    const double seconds = static_cast<double>(c.taken[k] * 40) / 1000.0;
                    // to_chars gives the shortest text that reads back as the same double, and it
                    // writes no terminating zero, so the string is built from the two ends.
                    const auto end = std::to_chars(text, text + sizeof text, seconds);
                    EXPECT_EQ(table.rows[k][1], std::string(text, end.ptr));
                }
                if (k == 0) { // the first frame taken seeds the filter
                    EXPECT_EQ(table.rows[k][mean_u], "");
                    EXPECT_EQ(table.rows[k][motion], "");
                    continue;
                }
                // With the recursive filter the motion belongs to the frame itself, so both
                // columns hold the same input number.
                EXPECT_EQ(table.rows[k][motion], indices[k]);
                EXPECT_EQ(std::stod(table.rows[k][mean_u]), reference[k].values.at("flow_mean_u")) << k;
            }
        }
    }
}

} // namespace
} // namespace dravix::flow::testing
