// What --flow dense writes, against DenseFlow run directly on the frames the tool takes: the .flo files
// and pictures of the flow from the frame taken before (none for the first frame), its mean and affine
// model as the records' last columns (empty for the first frame), the video; and without it, the
// files of the normal flow exactly as they were.
#include "dense_reference.h"
#include "engine_reference.h"
#include "media_testing.h"
#include "record_text.h"
#include "test_material.h"
#include "tool_process.h"

#include <dravix/media/bmp_writer.h>
#include <dravix/media/flo_file.h>
#include <dravix/media/flow_colour.h>
#include <dravix/media/png_writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace dravix::flow::testing {
namespace {

using media::testing::ScratchDir;

// The index is padded to six digits, so ("flow", 3, "flo") gives flow-000003.flo and names sort in
// frame order.
std::string name_of_frame(const char* prefix, int index, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%06d.%s", prefix, index, extension);
    return name;
}

// The whole cell must be a number: strtod has to stop at the terminating zero, so "1.5x" and an
// empty cell both fail. The failure is not fatal, and the caller still gets whatever was parsed.
double number_of(const std::string& text) {
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    EXPECT_TRUE(!text.empty() && *end == '\0') << text;
    return value;
}

// The dense cells of a record, in the order of dense_record_columns(), as the CSV and JSON give them:
// every one empty (null) without a pair, else the mean exactly, the parameters as floats (empty when
// the fit is singular) and the flag.
void expect_dense_cells(const std::vector<std::string>& csv,
                        const std::vector<std::string>& json,
                        const std::optional<DenseReference>& r) {
    // Nine cells: two for the mean, six for the affine parameters, one for the flag. A fatal
    // assertion here leaves only this helper, but it keeps the indexing below in range.
    ASSERT_EQ(csv.size(), 9u);
    ASSERT_EQ(json.size(), 9u);
    if (!r) {
        // The flag is empty as well: without a pair there was no fit that could be singular or
        // not.
        for (std::size_t k = 0; k < 9; ++k) {
            EXPECT_EQ(csv[k], "") << k;
            EXPECT_EQ(json[k], "null") << k;
        }
        return;
    }
    // Exact equality is meant, not a tolerance: the cells are in the shortest form that reads back
    // to the same number.
    EXPECT_EQ(number_of(csv[0]), r->mean[0]);
    EXPECT_EQ(number_of(csv[1]), r->mean[1]);
    // Parameter i sits in cell 2 + i, so p1 to p6 are cells 2 to 7.
    for (std::size_t i = 0; i < 6; ++i) {
        if (r->singular) {
            EXPECT_EQ(csv[2 + i], "");
        } else {
            // The text is parsed as a double, so it is narrowed to float before it is compared
            // with the reference's parameter.
            EXPECT_EQ(static_cast<float>(number_of(csv[2 + i])), r->affine[i]) << "p" << i + 1;
        }
    }
    // The flag is the one cell the two formats spell differently, 1 or 0 against true or false, so
    // it is checked by itself and the loop below stops at cell 7.
    EXPECT_EQ(csv[8], r->singular ? "1" : "0");
    EXPECT_EQ(json[8], r->singular ? "true" : "false");
    // Apart from the flag, both formats must give the same characters, not merely the same value;
    // an empty CSV cell corresponds to null.
    for (std::size_t k = 0; k < 8; ++k) {
        EXPECT_EQ(json[k], csv[k].empty() ? "null" : csv[k]) << k;
    }
}

// The pictures the tool should write for one frame's dense flow, by the media library's own writers:
// the colour-coded flow with every pixel drawn, its magnitude, its confidence from black (0) to white
// (1).
void write_expected_pictures(const std::filesystem::path& folder,
                             const DenseReference& r,
                             std::int32_t w,
                             std::int32_t h,
                             std::optional<float> max_flow,
                             bool bmp) {
    const std::size_t count = static_cast<std::size_t>(w * h);
    // The colouring takes a validity mask; 255 everywhere marks no pixel as invalid, since the
    // dense flow has a vector at each one.
    const std::vector<std::uint8_t> every(count, 255);
    std::vector<float> magnitude(count);
    for (std::size_t i = 0; i < count; ++i) {
        magnitude[i] = std::sqrt(r.u[i] * r.u[i] + r.v[i] * r.v[i]);
    }
    // Without a fixed maximum the scale is derived from this frame's own flow. The colour picture
    // and the magnitude picture share it, so a change to one without the other would break the
    // comparison.
    const float scale =
        max_flow ? *max_flow : media::robust_max_radius(r.u.data(), r.v.data(), every.data(), w, h);
    std::vector<std::uint8_t> rgb(count * 3);
    media::colour_code_flow(r.u.data(), r.v.data(), every.data(), w, h, scale, rgb.data());
    std::filesystem::create_directories(folder);
    if (bmp) {
        // The rows in rgb are packed, w * 3 bytes apart. At width 43 that is 129 bytes, which the
        // BMP format pads to 132 in the file, so the odd width exercises the padding.
        media::write_bmp(folder / "flow.bmp", w, h, 3, rgb.data(), w * 3);
        media::write_scaled_gray_bmp(folder / "magnitude.bmp", w, h, magnitude.data(), scale);
        // Confidence has a fixed scale of 1, independent of --max-flow and of the frame's content.
        media::write_scaled_gray_bmp(folder / "confidence.bmp", w, h, r.confidence.data(), 1.0f);
        return;
    }
    media::write_png(folder / "flow.png", w, h, 3, rgb.data(), w * 3);
    media::write_scaled_gray_png(folder / "magnitude.png", w, h, magnitude.data(), scale);
    media::write_scaled_gray_png(folder / "confidence.png", w, h, r.confidence.data(), 1.0f);
}

// The frames the tool takes with --start 1 --step 2 --frames 3: 1, 3 and 5. The dense flow of frame 3
// is the one from frame 1, whatever lies between; frame 1 has none.
TEST(FlowDense, FilesAndRecordsAreTheDenseFlowOfTheFramesTaken) {
    struct Case {
        std::int32_t width; // 43 is odd, as neither the pyramid nor the pictures expect
        std::optional<float> max_flow;
        const char* format;
    };
    // The first case leaves the scale to each frame and writes PNG; the second fixes it at 2 and
    // writes BMP at the odd width. Between them both branches of write_expected_pictures() are
    // used.
    for (const Case& c : {Case{44, std::nullopt, "png"}, Case{43, 2.0f, "bmp"}}) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", " + c.format);
        const bool bmp = std::string(c.format) == "bmp";
        ScratchDir dir;
        const std::int32_t w = c.width;
        constexpr std::int32_t h = 34;
        // Seven frames, 0 to 6, so that untaken frames lie before, between and after the ones
        // taken. A tool that paired neighbours in the input, such as 2 and 3, would give another
        // flow.
        const auto frames = moving_sequence(w, h, 7, 1.3, -0.6);
        write_images(dir / "in", ImageKind::pgm, w, h, frames);
        std::vector<std::string> args = {(dir / "in" / "frame-%04d.pgm").string(),
                                         "--start",
                                         "1",
                                         "--step",
                                         "2",
                                         "--frames",
                                         "3",
                                         "--image-format",
                                         c.format};
        if (c.max_flow) {
            args.insert(args.end(), {"--max-flow", "2"});
        }
        // Copied before the dense options are added, so the two runs differ in the flow choice and
        // outputs but take the same frames.
        std::vector<std::string> normal = args;
        normal.insert(normal.end(), {"--csv", (dir / "normal.csv").string()});
        args.insert(args.end(),
                    {"--flow",
                     "dense",
                     "--csv",
                     (dir / "out.csv").string(),
                     "--jsonl",
                     (dir / "out.jsonl").string(),
                     "--images",
                     (dir / "pictures").string(),
                     "--flo",
                     (dir / "flo").string()});
        const auto result = run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // A successful run must also be silent on standard error.
        EXPECT_EQ(result.err, "");
        const auto plain = run_tool(normal);
        ASSERT_EQ(plain.status, 0) << plain.err;

        // Start 1 and step 2 give 1, 1 + 2 and 1 + 4. These input indices, not the positions 0 to
        // 2, appear in the file names further down.
        const std::vector<int> selected = {1, 3, 5};
        std::vector<Picture> taken;
        for (int i : selected) {
            taken.push_back(frames[static_cast<std::size_t>(i)]);
        }
        // The reference sees only the frames taken, as if they were consecutive, so its entry k
        // pairs selected[k] with selected[k - 1].
        const auto reference = dense_reference_run(taken, w, h);
        ASSERT_EQ(reference.size(), 3u);
        ASSERT_FALSE(reference[0].has_value());

        // The records: the normal flow's columns as without --flow dense, then the dense ones.
        const Table today = parse_csv(text_of(dir / "normal.csv"));
        const Table csv = parse_csv(text_of(dir / "out.csv"));
        const auto json = parse_json_lines(text_of(dir / "out.jsonl"));
        // The expected header is built from the other run's header, which makes the test check the
        // order too: the normal columns first and unchanged, the dense ones appended.
        std::vector<std::string> header = today.header;
        const std::vector<std::string> dense_columns = dense_record_columns();
        header.insert(header.end(), dense_columns.begin(), dense_columns.end());
        EXPECT_EQ(csv.header, header);
        ASSERT_EQ(csv.rows.size(), 3u);
        ASSERT_EQ(json.size(), 3u);
        // Where each row is split: cells before this index belong to the normal flow, the nine
        // from it on to the dense flow.
        const std::size_t normal_count = today.header.size();
        for (std::size_t k = 0; k < 3; ++k) {
            SCOPED_TRACE("frame " + std::to_string(selected[k]));
            // Fatal, because the iterator arithmetic and the indexing below rely on full rows.
            ASSERT_EQ(csv.rows[k].size(), header.size());
            ASSERT_EQ(json[k].size(), header.size());
            // Compared as text, so even a different spelling of the same number in a normal column
            // fails.
            EXPECT_EQ(
                std::vector<std::string>(csv.rows[k].begin(),
                                         csv.rows[k].begin() + static_cast<std::ptrdiff_t>(normal_count)),
                today.rows[k]);
            std::vector<std::string> json_cells;
            for (std::size_t i = normal_count; i < header.size(); ++i) {
                // The JSON members are held in order, so a name at the wrong position fails here
                // even if it exists elsewhere in the object.
                EXPECT_EQ(json[k][i].first, header[i]);
                json_cells.push_back(json[k][i].second);
            }
            expect_dense_cells(
                std::vector<std::string>(csv.rows[k].begin() + static_cast<std::ptrdiff_t>(normal_count),
                                         csv.rows[k].end()),
                json_cells,
                reference[k]);
        }
        // The motion is (1.3, -0.6) a frame and the frames taken two apart.
        ASSERT_TRUE(reference[1].has_value());
        // Twice the motion per frame: 2 x 1.3 = 2.6 and 2 x -0.6 = -1.2. The tolerance of 0.3
        // shuts out the one-frame values 1.3 and -0.6. This checks the reference itself, which the
        // other comparisons take as given.
        EXPECT_NEAR(reference[1]->mean[0], 2.6, 0.3);
        EXPECT_NEAR(reference[1]->mean[1], -1.2, 0.3);

        // The .flo files and pictures: none for the first frame taken, the others bit for bit.
        std::vector<std::string> pictures = {std::string("colour-wheel.") + c.format};
        std::vector<std::string> flo;
        // Starts at 1 because the first frame taken has no pair; the files expected are those of
        // frames 3 and 5.
        for (std::size_t k = 1; k < 3; ++k) {
            const int index = selected[k];
            SCOPED_TRACE("frame " + std::to_string(index));
            const std::string flo_name = name_of_frame("flow", index, "flo");
            flo.push_back(flo_name);
            const media::FlowField field = media::read_flo(dir / "flo" / flo_name);
            EXPECT_EQ(field.width, w);
            EXPECT_EQ(field.height, h);
            // The vectors are compared element by element for equality, without a tolerance: the
            // tool must run the same computation as the reference and store its floats unchanged.
            EXPECT_EQ(field.u, reference[k]->u);
            EXPECT_EQ(field.v, reference[k]->v);
            // The expected pictures go to a folder of their own, since the listing of the tool's
            // folder is checked for extra files below.
            const auto expected = dir / ("expected-" + std::to_string(index));
            write_expected_pictures(expected, *reference[k], w, h, c.max_flow, bmp);
            for (const char* kind : {"flow", "magnitude", "confidence"}) {
                const std::string name = name_of_frame(kind, index, c.format);
                pictures.push_back(name);
                // Whole files are compared, so the encoding has to match as well as the pixels.
                EXPECT_EQ(media::testing::read_file(dir / "pictures" / name),
                          media::testing::read_file(expected / (std::string(kind) + "." + c.format)))
                    << name;
            }
        }
        // The names were collected frame by frame as flow, magnitude, confidence, and need sorting
        // to match the listing. The .flo names are already in order, because only the padded index
        // varies.
        std::sort(pictures.begin(), pictures.end());
        // The full listing is compared, so a file too many fails like a missing one: the colour
        // wheel and 2 x 3 pictures, seven in all.
        EXPECT_EQ(entries_of(dir / "pictures"), pictures);
        EXPECT_EQ(entries_of(dir / "flo"), flo);
    }
}

// --engine-threads runs the dense flow's pairs on threads too: the same .flo bytes and records as one
// thread, at an odd size whose pyramid levels cut into bands of a few rows.
TEST(FlowDense, EngineThreadsGiveTheFilesOfOneThread) {
    ScratchDir dir;
    constexpr std::int32_t w = 61;
    constexpr std::int32_t h = 37;
    write_images(dir / "in", ImageKind::pgm, w, h, moving_sequence(w, h, 4, 0.8, 1.1));
    // One run per thread count, each with its own CSV and folder, so that the results can be
    // compared afterwards.
    for (const char* threads : {"1", "3"}) {
        const std::string out = std::string("threads-") + threads;
        const auto result = run_tool({(dir / "in" / "frame-%04d.pgm").string(),
                                      "--flow",
                                      "dense",
                                      "--engine-threads",
                                      threads,
                                      "--csv",
                                      (dir / (out + ".csv")).string(),
                                      "--flo",
                                      (dir / out).string()});
        ASSERT_EQ(result.status, 0) << result.err;
    }
    const std::vector<std::string> flo = entries_of(dir / "threads-1");
    // Four frames make three pairs. The fixed count keeps the comparison from passing on two empty
    // folders.
    ASSERT_EQ(flo.size(), 3u);
    EXPECT_EQ(entries_of(dir / "threads-3"), flo);
    for (const std::string& name : flo) {
        EXPECT_EQ(media::testing::read_file(dir / "threads-3" / name),
                  media::testing::read_file(dir / "threads-1" / name))
            << name;
    }
    // The records are compared as text too, so sums taken over the flow may not depend on how the
    // rows were divided among threads.
    EXPECT_EQ(text_of(dir / "threads-3.csv"), text_of(dir / "threads-1.csv"));
}

// A mode that computes no normal flow still draws the dense flow; a single frame has no pair (no file,
// empty cells); frames without texture leave the fit singular (empty parameters, the flag set).
TEST(FlowDense, FramesWithoutAPairOrTextureHaveNoFlowOrNoFit) {
    ScratchDir dir;
    constexpr std::int32_t w = 32;
    constexpr std::int32_t h = 24;
    // The same grey, 90, at every pixel of all three frames: there is a pair to compute but no
    // gradient to fit a model to.
    const std::vector<Picture> flat(3, Picture(static_cast<std::size_t>(w * h), 90));
    write_images(dir / "flat", ImageKind::pgm, w, h, flat);
    write_images(dir / "moving", ImageKind::pgm, w, h, moving_sequence(w, h, 3, 0.8, 0.4));
    // The field rows is the number of frames the tool should take, and so the number of records,
    // whether or not they have a dense flow.
    struct Case {
        const char* input;
        std::vector<std::string> more;
        std::size_t rows;
    };
    const Case cases[] = {
        {"moving", {"--mode", "changedetection"}, 3},
        {"moving", {"--frames", "1"}, 1},
        {"flat", {}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input + std::string(" ") + std::to_string(c.rows));
        // The cases share this folder, and .flo files left by the case before would show up in the
        // listing checked at the end.
        std::filesystem::remove_all(dir / "flo");
        std::vector<std::string> args = {(dir / c.input / "frame-%04d.pgm").string(),
                                         "--flow",
                                         "dense",
                                         "--flo",
                                         (dir / "flo").string(),
                                         "--csv",
                                         (dir / "out.csv").string(),
                                         "--jsonl",
                                         (dir / "out.jsonl").string()};
        args.insert(args.end(), c.more.begin(), c.more.end());
        const auto result = run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        const std::vector<Picture> frames =
            std::string(c.input) == "flat" ? flat : moving_sequence(w, h, 3, 0.8, 0.4);
        // The reference always runs on all three frames and is then cut to the ones taken. With
        // --frames 1 only entry 0 is left, which has no value, so no .flo file is expected.
        auto reference = dense_reference_run(frames, w, h);
        reference.resize(c.rows);
        const Table csv = parse_csv(text_of(dir / "out.csv"));
        const auto json = parse_json_lines(text_of(dir / "out.jsonl"));
        ASSERT_EQ(csv.rows.size(), c.rows);
        ASSERT_EQ(json.size(), c.rows);
        std::vector<std::string> flo;
        for (std::size_t k = 0; k < c.rows; ++k) {
            SCOPED_TRACE("frame " + std::to_string(k));
            // Counted from the end, because the number of columns before the dense ones depends on
            // the mode.
            const std::size_t first = csv.header.size() - 9;
            EXPECT_EQ(csv.header[first], "dense_mean_u");
            std::vector<std::string> json_cells;
            for (std::size_t i = first; i < csv.header.size(); ++i) {
                json_cells.push_back(json[k][i].second);
            }
            expect_dense_cells(
                std::vector<std::string>(csv.rows[k].begin() + static_cast<std::ptrdiff_t>(first),
                                         csv.rows[k].end()),
                json_cells,
                reference[k]);
            if (reference[k]) {
                // Frames are taken from the first one without gaps here, so the position k is also
                // the index in the file name.
                flo.push_back(name_of_frame("flow", static_cast<int>(k), "flo"));
                EXPECT_EQ(media::read_flo(dir / "flo" / flo.back()).u, reference[k]->u);
            }
        }
        EXPECT_EQ(entries_of(dir / "flo"), flo);
        // Makes sure that the flat input really reaches the singular branch of
        // expect_dense_cells(); otherwise the case could pass without testing it.
        if (std::string(c.input) == "flat") {
            ASSERT_TRUE(reference[1].has_value());
            EXPECT_TRUE(reference[1]->singular);
        }
    }
}

// Without --flow, or with --flow normal, every file is the one the normal flow always gave: the same
// bytes, and no dense column.
TEST(FlowDense, WithoutItTheOutputsAreTheNormalFlowsAsBefore) {
    ScratchDir dir;
    constexpr std::int32_t w = 30;
    constexpr std::int32_t h = 22;
    write_images(dir / "in", ImageKind::pgm, w, h, moving_sequence(w, h, 6, 0.5, 0.3));
    const std::string input = (dir / "in" / "frame-%04d.pgm").string();
    // The runs write to separate folders and differ only in whether --flow normal is spelled out.
    for (const std::string run : {"default", "normal"}) {
        std::vector<std::string> args = {input,
                                         "--csv",
                                         (dir / run / "out.csv").string(),
                                         "--jsonl",
                                         (dir / run / "out.jsonl").string(),
                                         "--images",
                                         (dir / run / "pictures").string(),
                                         "--flo",
                                         (dir / run / "flo").string()};
        if (run == "normal") {
            args.insert(args.end(), {"--flow", "normal"});
        }
        const auto result = run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
    }
    // Ties the default run to the full column list of the mode that computes everything. The
    // equality leaves no room for a dense column, and the text comparison at the end carries this
    // over to the other run.
    EXPECT_EQ(parse_csv(text_of(dir / "default" / "out.csv")).header,
              record_columns_of(ComputationMode::all));
    const auto files = entries_of(dir / "default" / "pictures");
    // One picture for the whole run and three for each of the six frames, 19 in all.
    EXPECT_EQ(files.size(), 1u + 6u * 3u);
    EXPECT_EQ(entries_of(dir / "normal" / "pictures"), files);
    for (const std::string& name : files) {
        EXPECT_EQ(media::testing::read_file(dir / "default" / "pictures" / name),
                  media::testing::read_file(dir / "normal" / "pictures" / name))
            << name;
    }
    const auto flo = entries_of(dir / "default" / "flo");
    // Six files for six frames: the normal flow has one for the first frame too, where the dense
    // flow would give five.
    EXPECT_EQ(flo.size(), 6u);
    EXPECT_EQ(entries_of(dir / "normal" / "flo"), flo);
    for (const std::string& name : flo) {
        EXPECT_EQ(media::testing::read_file(dir / "default" / "flo" / name),
                  media::testing::read_file(dir / "normal" / "flo" / name))
            << name;
    }
    for (const char* name : {"out.csv", "out.jsonl"}) {
        EXPECT_EQ(text_of(dir / "default" / name), text_of(dir / "normal" / name)) << name;
    }
}

// The video keeps a frame for every frame taken: the first black (no flow yet), the others the dense
// flow colour-coded at the scale --max-flow gives.
TEST(FlowDense, TheVideoShowsTheDenseFlowAfterABlackFirstFrame) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    constexpr std::int32_t w = 40;
    constexpr std::int32_t h = 30;
    const auto frames = moving_sequence(w, h, 5, 0.9, -0.5);
    std::string why;
    // FFV1 is lossless, so the tool decodes the same grey values that the reference below is
    // given.
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", w, h, frames, why)) << why;
    const auto result = run_tool({(dir / "in.mkv").string(),
                                  "--flow",
                                  "dense",
                                  "--video",
                                  (dir / "flow.mkv").string(),
                                  "--max-flow",
                                  "1.5"});
    ASSERT_EQ(result.status, 0) << result.err;
    const auto decoded = decode_rgb24(dir / "flow.mkv", dir / "flow.rgb");
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    const std::vector<std::uint8_t> rgb = media::testing::read_file(dir / "flow.rgb");
    const std::size_t frame_bytes = static_cast<std::size_t>(w * h * 3);
    // Raw RGB has no header, so the size gives the frame count: 40 x 30 x 3 = 3600 bytes a frame,
    // 18000 for five. Fatal, because std::equal below would otherwise read past the end of a short
    // file.
    ASSERT_EQ(rgb.size(), frames.size() * frame_bytes);
    const auto reference = dense_reference_run(frames, w, h);
    const std::vector<std::uint8_t> every(static_cast<std::size_t>(w * h), 255);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        // Starts as all zeros, which is black, and stays so for the first frame, the one without a
        // reference flow.
        std::vector<std::uint8_t> expected(frame_bytes, 0);
        if (reference[i]) {
            // The scale is the 1.5 passed as --max-flow; with a scale per frame the colours would
            // differ from those expected here.
            media::colour_code_flow(
                reference[i]->u.data(), reference[i]->v.data(), every.data(), w, h, 1.5f, expected.data());
        }
        EXPECT_TRUE(std::equal(
            expected.begin(), expected.end(), rgb.begin() + static_cast<std::ptrdiff_t>(i * frame_bytes)));
    }
}

} // namespace
} // namespace dravix::flow::testing
