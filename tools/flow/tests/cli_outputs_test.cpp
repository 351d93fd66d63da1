// What the tool writes, against the engine run directly on the same frames: the record files of every
// mode (the columns the mode serves, every value exact), the pictures and .flo files of selected
// frames at the picture's own width, and the video of the colour-coded flow.
#include "engine_reference.h"
#include "media_testing.h"
#include "record_text.h"
#include "test_material.h"
#include "tool_process.h"

#include <dravix/dravix.h>
#include <dravix/media/bmp_writer.h>
#include <dravix/media/flo_file.h>
#include <dravix/media/flow_colour.h>
#include <dravix/media/png_writer.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace dravix::flow::testing {
namespace {

using media::testing::ScratchDir;

// The value a record file gives as text, against the reference: exact for every column (floats as
// floats), empty for NaN.
void expect_value(const std::string& name, const std::string& text, double expected) {
    SCOPED_TRACE(name);
    // NaN is unequal to everything, itself included, so it is dealt with before any comparison.
    // Both spellings of an unknown value pass here: the empty cell of CSV and the null of JSON.
    if (std::isnan(expected)) {
        EXPECT_TRUE(text.empty() || text == "null") << text;
        return;
    }
    // An ASSERT in this helper leaves only the helper. The calling test goes on with its next
    // column, though it is marked as failed.
    ASSERT_FALSE(text.empty());
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod stops at the first character it cannot use. Asking for the end of the text there
    // refuses a cell such as "1.5x", which would otherwise pass as 1.5.
    ASSERT_EQ(*end, '\0') << text;
    // Finding the prefix at position 0 means that the name starts with it. These columns are
    // compared as floats because a short text for a float is another double: "0.1" reads as 0.1,
    // while 0.1f widened is about 0.1000000015. Narrowing both sides makes them meet again.
    if (name.rfind("affine_p", 0) == 0) {
        EXPECT_EQ(static_cast<float>(value), static_cast<float>(expected)) << text;
    } else {
        EXPECT_EQ(value, expected) << text;
    }
}

TEST(FlowOutputs, RecordsHoldWhatEachModeServesExactly) {
    ScratchDir dir;
    constexpr std::int32_t w = 36;
    constexpr std::int32_t h = 28;
    const auto frames = moving_sequence(w, h, 8, 0.6, -0.35);
    write_images(dir / "in", ImageKind::pgm, w, h, frames);
    // The thread count is text because it goes straight onto the command line. Cases that leave it
    // out run with one engine thread.
    struct Case {
        ComputationMode mode;
        TemporalFilter filter;
        std::string engine_threads = "1";
    };
    std::vector<Case> cases;
    // The modes come from the library's own table, so a mode added there is tested without a
    // change here.
    for (const ComputationModeInfo& info : computation_mode_table) {
        cases.push_back({info.mode, TemporalFilter::recursive});
    }
    cases.push_back({ComputationMode::all, TemporalFilter::batch});
    // Frames on several engine threads: the same records.
    cases.push_back({ComputationMode::all, TemporalFilter::recursive, "3"});
    cases.push_back({ComputationMode::all, TemporalFilter::batch, "4"});
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(name_of(c.mode)) + "/" + std::string(name_of(c.filter)) +
                     ", engine threads " + c.engine_threads);
        // One run writes both record files, so the CSV and the JSON lines compared below describe
        // the same computation.
        const auto result = run_tool({(dir / "in" / "frame-%04d.pgm").string(),
                                      "--mode",
                                      std::string(name_of(c.mode)),
                                      "--temporal",
                                      std::string(name_of(c.filter)),
                                      "--engine-threads",
                                      c.engine_threads,
                                      "--csv",
                                      (dir / "out.csv").string(),
                                      "--jsonl",
                                      (dir / "out.jsonl").string()});
        ASSERT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.err, "");
        // The reference is not told the thread count. Cases that differ only in threads are
        // therefore held to the same values.
        const auto reference = reference_run(frames, w, h, c.mode, c.filter);
        const std::vector<std::string> columns = record_columns_of(c.mode);
        bool complete = false;
        const Table csv = parse_csv(text_of(dir / "out.csv"), &complete);
        EXPECT_TRUE(complete);
        // This compares the order of the columns as well as their names, which the loop below
        // relies on when it uses one index for the header, the row and the JSON record.
        EXPECT_EQ(csv.header, columns);
        const auto json = parse_json_lines(text_of(dir / "out.jsonl"));
        ASSERT_EQ(csv.rows.size(), frames.size());
        ASSERT_EQ(json.size(), frames.size());
        for (std::size_t i = 0; i < frames.size(); ++i) {
            SCOPED_TRACE("frame " + std::to_string(i));
            const std::vector<std::string>& row = csv.rows[i];
            // Both widths are settled before the column loop indexes into the row and the JSON
            // record.
            ASSERT_EQ(row.size(), columns.size());
            ASSERT_EQ(json[i].size(), columns.size());
            EXPECT_EQ(row[0], std::to_string(i));
            EXPECT_EQ(row[1], ""); // image files carry no timestamps
            EXPECT_EQ(json[i][1].second, "null");
            // The frames the filter warms up on have no motion: their statistics are unknown, as are
            // the mean and variance of a flow without a valid pixel. Later frames say which frame the
            // motion belongs to: their own, or with the batch filter the centre of its window.
            const bool batch = c.filter == TemporalFilter::batch;
            // The batch filter has no motion for frames 0 to 3, the recursive one only for frame
            // 0. Of the eight frames here, the batch filter thus describes motion in the records
            // of frames 4 to 7.
            const bool warming = i < (batch ? 4u : 1u);
            const double unknown = std::numeric_limits<double>::quiet_NaN();
            // Columns 0 and 1, the frame number and the timestamp, were checked above and have no
            // value in the reference.
            for (std::size_t k = 2; k < columns.size(); ++k) {
                const std::string& name = columns[k];
                double expected = 0.0;
                if (name == "motion_index") {
                    // This column is worked out here and not looked up in the reference. The batch
                    // window's centre lies two frames back, so record 4 describes frame 2. The
                    // subtraction is reached only when i is at least 4, so the unsigned value
                    // cannot wrap.
                    expected = warming ? unknown : static_cast<double>(batch ? i - 2 : i);
                } else {
                    // A column that the reference lacks makes at() throw, which fails the test
                    // instead of comparing with a made-up value.
                    expected = warming ? unknown : reference[i].values.at(name);
                }
                // Only the columns that start with "flow_" become unknown when no pixel is valid;
                // the others keep the reference's value. A warming frame is left out because its
                // value is unknown already.
                if (name.rfind("flow_", 0) == 0 && !warming &&
                    reference[i].values.at("valid_pixels") == 0.0) {
                    expected = unknown;
                }
                EXPECT_EQ(json[i][k].first, columns[k]);
                // The warming case has to come before the next branch: expected is NaN then, and
                // NaN != 0.0 is true, so the frame would be taken for a singular one.
                if (columns[k] == "affine_singular" && warming) {
                    EXPECT_EQ(row[k], "");
                    EXPECT_EQ(json[i][k].second, "null");
                    continue;
                }
                // This is the one column that the two formats write differently, 1 or 0 in CSV and
                // true or false in JSON. It must not reach the comparison of the two texts below.
                if (columns[k] == "affine_singular") {
                    EXPECT_EQ(row[k], expected != 0.0 ? "1" : "0");
                    EXPECT_EQ(json[i][k].second, expected != 0.0 ? "true" : "false");
                    continue;
                }
                expect_value(columns[k], row[k], expected);
                // JSON gives the same numbers in the same words.
                EXPECT_EQ(json[i][k].second, row[k].empty() ? "null" : row[k]) << columns[k];
            }
        }
    }
}

// The tool's own default filter is the batch one (README says why): without --temporal, the records
// are those of --temporal batch, and the first that describes motion is the fifth, of the third frame.
TEST(FlowOutputs, TheDefaultFilterIsTheBatchOne) {
    ScratchDir dir;
    const auto frames = moving_sequence(32, 24, 7, 0.6, -0.35);
    write_images(dir / "in", ImageKind::pgm, 32, 24, frames);
    const std::string input = (dir / "in" / "frame-%04d.pgm").string();
    const auto plain = run_tool({input, "--csv", (dir / "plain.csv").string()});
    const auto batch = run_tool({input, "--temporal", "batch", "--csv", (dir / "batch.csv").string()});
    ASSERT_EQ(plain.status, 0) << plain.err;
    ASSERT_EQ(batch.status, 0) << batch.err;
    const Table records = parse_csv(text_of(dir / "plain.csv"));
    // Whole rows are compared, so the empty cells of the warm-up have to agree too.
    EXPECT_EQ(records.rows, parse_csv(text_of(dir / "batch.csv")).rows);
    ASSERT_EQ(records.rows.size(), frames.size());
    // The header is checked first because the two lines below use the bare column number 2.
    EXPECT_EQ(records.header[2], "motion_index");
    // Rows 3 and 4 lie on both sides of the warm-up's end. The recursive filter would already have
    // a number in row 3.
    EXPECT_EQ(records.rows[3][2], "");
    EXPECT_EQ(records.rows[4][2], "2");
}

// Frames without motion have no valid pixel: the mean and variance of their flow are unknown (empty,
// null), not 0, while the count says 0.
TEST(FlowOutputs, AFlowWithoutAValidPixelHasNoMean) {
    ScratchDir dir;
    const auto frames = moving_sequence(32, 24, 6, 0.0, 0.0);
    write_images(dir / "in", ImageKind::pgm, 32, 24, frames);
    const auto result = run_tool({(dir / "in" / "frame-%04d.pgm").string(),
                                  "--csv",
                                  (dir / "out.csv").string(),
                                  "--jsonl",
                                  (dir / "out.jsonl").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table csv = parse_csv(text_of(dir / "out.csv"));
    const auto json = parse_json_lines(text_of(dir / "out.jsonl"));
    ASSERT_EQ(csv.rows.size(), 6u);
    const std::vector<std::string> columns = {
        "valid_pixels", "flow_mean_u", "flow_mean_v", "flow_variance_u", "flow_variance_v"};
    // Only the first name in the list is a count, and it is the one that expects 0.
    for (std::size_t k = 0; k < columns.size(); ++k) {
        // When the name is missing, find returns the end and the difference is header.size(). The
        // ASSERT below catches that before the index is used.
        const std::size_t at = static_cast<std::size_t>(
            std::find(csv.header.begin(), csv.header.end(), columns[k]) - csv.header.begin());
        ASSERT_LT(at, csv.header.size());
        const std::string expected = k == 0 ? "0" : "";
        // Row 5 is past the four warm-up frames of the default filter. The count shows it: it
        // reads 0 here, whereas a warming frame would leave it empty, so the empty means do come
        // from the lack of valid pixels.
        EXPECT_EQ(csv.rows[5][at], expected) << columns[k];
        EXPECT_EQ(json[5][at].second, k == 0 ? "0" : "null") << columns[k];
    }
}

// --mask: every statistic of every record is the engine's over the region only (its writable views
// cleared outside), at a width the engine pads; a mask of another size is refused before any work.
TEST(FlowOutputs, TheMaskRestrictsEveryRecordToItsRegion) {
    ScratchDir dir;
    constexpr std::int32_t w = 30;
    constexpr std::int32_t h = 22;
    const auto frames = moving_sequence(w, h, 6, 0.6, -0.35);
    write_images(dir / "in", ImageKind::pgm, w, h, frames);
    // The left part and a band at the bottom, in two values: any non-zero pixel counts.
    Picture region(static_cast<std::size_t>(w * h), 0);
    for (std::int32_t y = 0; y < h; ++y) {
        for (std::int32_t x = 0; x < w; ++x) {
            // The first 13 columns are in over the full height, and the other 17 only in rows 18
            // to 21. That makes 13 * 22 + 17 * 4 = 354 of the 660 pixels. The value 7 would be
            // lost if the tool took only 255, or values above a middle threshold, as set.
            region[static_cast<std::size_t>(y * w + x)] = x < 13 ? 255 : y > 17 ? 7 : 0;
        }
    }
    write_image(dir / "mask.pgm", ImageKind::pgm, w, h, region);
    const std::string input = (dir / "in" / "frame-%04d.pgm").string();
    const auto result = run_tool({input,
                                  "--temporal",
                                  "recursive",
                                  "--mask",
                                  (dir / "mask.pgm").string(),
                                  "--csv",
                                  (dir / "out.csv").string()});
    ASSERT_EQ(result.status, 0) << result.err;
    const Table csv = parse_csv(text_of(dir / "out.csv"));
    // The region goes to the reference as the same pixels that were written to the mask file.
    const auto masked = reference_run(frames, w, h, ComputationMode::all, TemporalFilter::recursive, &region);
    // A second reference without the region serves only to show, at the end of the loop, that the
    // mask changes something.
    const auto whole = reference_run(frames, w, h);
    ASSERT_EQ(csv.rows.size(), frames.size());
    for (std::size_t i = 1; i < frames.size(); ++i) { // the first frame seeds the filter
        SCOPED_TRACE("frame " + std::to_string(i));
        // The first three columns are the frame number, the timestamp and motion_index. They are
        // no statistics, and the mask has no bearing on them.
        for (std::size_t k = 3; k < csv.header.size(); ++k) {
            const std::string& name = csv.header[k];
            // The flag is written as 1 or 0 whatever non-zero number the reference holds, so it is
            // compared as text and not by value.
            if (name == "affine_singular") {
                EXPECT_EQ(csv.rows[i][k], masked[i].values.at(name) != 0.0 ? "1" : "0");
                continue;
            }
            expect_value(name, csv.rows[i][k], masked[i].values.at(name));
        }
        // The masked frame must have strictly fewer valid pixels than the whole one. If the two
        // were equal, a tool that ignored --mask could pass the comparisons above.
        EXPECT_LT(masked[i].values.at("valid_pixels"), whole[i].values.at("valid_pixels"));
    }

    // Every pixel of this mask is set, so its size is the only reason left to refuse it.
    const Picture small(static_cast<std::size_t>(8 * 8), 255);
    write_image(dir / "small.pgm", ImageKind::pgm, 8, 8, small);
    const auto refused =
        run_tool({input, "--mask", (dir / "small.pgm").string(), "--csv", (dir / "refused.csv").string()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.err,
              "dravix-flow: --mask " + (dir / "small.pgm").string() +
                  ": the picture is 8x8, the frames 30x22\n");
    // The refused run leaves no CSV file, not even an empty one or one with a header alone.
    EXPECT_FALSE(std::filesystem::exists(dir / "refused.csv"));
}

// The pictures the tool should write for one reference frame, written by the media library's own
// writers: the tool's files must be these byte for byte.
void write_expected_pictures(const std::filesystem::path& folder,
                             const ReferenceFrame& r,
                             std::int32_t w,
                             std::int32_t h,
                             std::optional<float> max_flow,
                             bool bmp) {
    // The largest flow is either the given one or estimated from the valid pixels of this one
    // frame. The same number scales the colours and the magnitude picture, so the two can be read
    // side by side.
    const float scale =
        max_flow
            ? *max_flow
            : media::robust_max_radius(r.horzflow.data(), r.vertflow.data(), r.validdatamask.data(), w, h);
    // Three bytes a pixel without padding between rows, which is why the writers below are given w
    // * 3 as the length of a row.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w * h * 3));
    media::colour_code_flow(
        r.horzflow.data(), r.vertflow.data(), r.validdatamask.data(), w, h, scale, rgb.data());
    // The folder has to exist before the writers open files in it.
    std::filesystem::create_directories(folder);
    if (bmp) {
        media::write_bmp(folder / "flow.bmp", w, h, 3, rgb.data(), w * 3);
        media::write_scaled_gray_bmp(folder / "magnitude.bmp", w, h, r.flowmagnitude.data(), scale);
        // The mask is written as one channel with its bytes unchanged, so its rows are w bytes
        // long and no scale applies.
        media::write_bmp(folder / "valid.bmp", w, h, 1, r.validdatamask.data(), w);
        return;
    }
    media::write_png(folder / "flow.png", w, h, 3, rgb.data(), w * 3);
    media::write_scaled_gray_png(folder / "magnitude.png", w, h, r.flowmagnitude.data(), scale);
    media::write_png(folder / "valid.png", w, h, 1, r.validdatamask.data(), w);
}

// Builds the name the tool gives a frame's file: "flow", 3 and "png" make flow-000003.png. The
// zeros in front keep names in the order of their frames when sorted as text. The longest prefix
// used here is "magnitude", so the buffer has ample room.
std::string name_of_frame(const char* prefix, int index, const char* extension) {
    char name[64];
    std::snprintf(name, sizeof name, "%s-%06d.%s", prefix, index, extension);
    return name;
}

TEST(FlowOutputs, PicturesAndFloFilesAreTheEnginesOwnAtThePicturesWidth) {
    struct Case {
        std::int32_t width; // 37 and 38 are not multiples of 4
        std::optional<float> max_flow;
        const char* format;
    };
    // Between them the three cases cover a given and an estimated scale, both picture formats, and
    // widths with and without a remainder when divided by 4.
    for (const Case& c :
         {Case{36, std::nullopt, "png"}, Case{37, 0.5f, "png"}, Case{38, std::nullopt, "bmp"}}) {
        SCOPED_TRACE("width " + std::to_string(c.width) + ", " + c.format);
        // The format is a character pointer. It is made a string first so that the text is
        // compared and not the address.
        const bool bmp = std::string(c.format) == "bmp";
        // Each case gets a folder of its own. Files left by the case before would upset the exact
        // listings at the end.
        ScratchDir dir;
        const std::int32_t w = c.width;
        constexpr std::int32_t h = 26;
        const auto frames = moving_sequence(w, h, 7, -0.45, 0.3);
        write_images(dir / "in", ImageKind::png, w, h, frames);
        std::vector<std::string> args = {(dir / "in" / "frame-%04d.png").string(),
                                         "--start",
                                         "1",
                                         "--step",
                                         "2",
                                         "--frames",
                                         "3",
                                         "--images",
                                         (dir / "pictures").string(),
                                         "--flo",
                                         (dir / "flo").string()};
        // The option's text repeats the 0.5f of the case above, and the reference pictures use the
        // latter. Whoever changes one has to change the other.
        if (c.max_flow) {
            args.insert(args.end(), {"--max-flow", "0.5"});
        }
        // PNG is not asked for, so the first two cases also check that it is the default.
        if (bmp) {
            args.insert(args.end(), {"--image-format", "bmp"});
        }
        args.insert(args.end(), {"--temporal", "recursive"}); // as the reference runs
        const auto result = run_tool(args);
        ASSERT_EQ(result.status, 0) << result.err;
        // The engine sees the selected frames only: 1, 3 and 5.
        const std::vector<int> selected = {1, 3, 5};
        std::vector<Picture> taken;
        for (int i : selected) {
            taken.push_back(frames[static_cast<std::size_t>(i)]);
        }
        const auto reference = reference_run(taken, w, h);
        // The names of the files the tool should write are gathered along the way, starting with
        // the legend, and compared with the folder at the end.
        std::vector<std::string> pictures = {std::string("colour-wheel.") + c.format};
        std::vector<std::string> flo;
        // The loop starts at 0: the frame that seeds the filter has no motion in the records, but
        // its pictures and its .flo file are written all the same.
        for (std::size_t k = 0; k < selected.size(); ++k) {
            const int index = selected[k];
            SCOPED_TRACE("frame " + std::to_string(index));
            // The expected files go beside the tool's folder and not into it, so they do not show
            // up in its listing.
            const auto expected = dir / ("expected-" + std::to_string(index));
            write_expected_pictures(expected, reference[k], w, h, c.max_flow, bmp);
            for (const char* kind : {"flow", "magnitude", "valid"}) {
                const std::string name = name_of_frame(kind, index, c.format);
                pictures.push_back(name);
                EXPECT_EQ(media::testing::read_file(dir / "pictures" / name),
                          media::testing::read_file(expected / (std::string(kind) + "." + c.format)))
                    << name;
            }
            const std::string flo_name = name_of_frame("flow", index, "flo");
            flo.push_back(flo_name);
            const media::FlowField field = media::read_flo(dir / "flo" / flo_name);
            EXPECT_EQ(field.width, w);
            EXPECT_EQ(field.height, h);
            // Comparing whole vectors checks their lengths as well, so values from the engine's
            // padding at the end of a row would be noticed.
            EXPECT_EQ(field.u, reference[k].horzflow);
            EXPECT_EQ(field.v, reference[k].vertflow);
        }
        // A decoder of its own sees the picture's width, not the engine's.
        const auto decoded = decode_picture(dir / "pictures" / name_of_frame("flow", 3, c.format), 3);
        // This has to stop the test, because the lines below read through the optional.
        ASSERT_TRUE(decoded.has_value());
        EXPECT_EQ(decoded->width, w);
        EXPECT_EQ(decoded->height, h);
        // The legend, and nothing else.
        const media::RgbImage legend = media::colour_wheel_legend(256);
        const std::string legend_name = std::string("colour-wheel.") + c.format;
        if (bmp) {
            media::write_bmp(dir / legend_name, 256, 256, 3, legend.pixels.data(), 256 * 3);
        } else {
            media::write_png(dir / legend_name, 256, 256, 3, legend.pixels.data(), 256 * 3);
        }
        EXPECT_EQ(media::testing::read_file(dir / "pictures" / legend_name),
                  media::testing::read_file(dir / legend_name));
        // The names were gathered frame by frame, with flow, magnitude and valid taking turns.
        // They are sorted to line up with the folder's listing.
        std::sort(pictures.begin(), pictures.end());
        std::sort(flo.begin(), flo.end());
        // The lists have to be equal as a whole, so a file too many, such as a forgotten
        // temporary, fails just as a missing one does.
        EXPECT_EQ(entries_of(dir / "pictures"), pictures);
        EXPECT_EQ(entries_of(dir / "flo"), flo);
    }
}

TEST(FlowOutputs, TheVideoHoldsTheColourCodedFlowOfEveryFrame) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    constexpr std::int32_t w = 40;
    constexpr std::int32_t h = 30;
    const auto frames = moving_sequence(w, h, 6, 0.5, 0.5);
    std::string why;
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", w, h, frames, why)) << why;
    // Matroska gets lossless FFV1 in RGB, so the frames come back exactly.
    const auto result = run_tool({(dir / "in.mkv").string(),
                                  "--temporal",
                                  "recursive",
                                  "--video",
                                  (dir / "flow.mkv").string(),
                                  "--max-flow",
                                  "1"});
    // The given largest flow of 1 is what lets the reference below colour each frame with 1.0f,
    // without an estimate.
    ASSERT_EQ(result.status, 0) << result.err;
    const auto decoded = decode_rgb24(dir / "flow.mkv", dir / "flow.rgb");
    ASSERT_EQ(decoded.status, 0) << decoded.output;
    const std::vector<std::uint8_t> rgb = media::testing::read_file(dir / "flow.rgb");
    // A frame is 40 * 30 * 3 = 3600 bytes, so the six frames make 21600.
    const std::size_t frame_bytes = static_cast<std::size_t>(w * h * 3);
    // The length has to be right before the loop takes slices, or the last ones would reach past
    // the end of the data.
    ASSERT_EQ(rgb.size(), frames.size() * frame_bytes);
    const auto reference = reference_run(frames, w, h);
    // The first frame counts too: the video has a picture for the frame that only seeds the
    // filter, so input and output have the same number of frames.
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE("frame " + std::to_string(i));
        std::vector<std::uint8_t> expected(frame_bytes);
        const ReferenceFrame& r = reference[i];
        media::colour_code_flow(
            r.horzflow.data(), r.vertflow.data(), r.validdatamask.data(), w, h, 1.0f, expected.data());
        // Frame i starts at byte i * 3600, so frame 2 starts at 7200. Using std::equal keeps a
        // failure from printing thousands of bytes.
        EXPECT_TRUE(std::equal(
            expected.begin(), expected.end(), rgb.begin() + static_cast<std::ptrdiff_t>(i * frame_bytes)));
    }
    // The flow video plays at the input's rate.
    const auto probe = media::testing::run(
        {media::testing::ffmpeg_program(), "-hide_banner", "-i", (dir / "flow.mkv").string()});
    // Called with an input and no output, ffmpeg prints the stream's description and then ends
    // with an error status. Only its text is looked at for that reason.
    EXPECT_NE(probe.output.find("25 fps"), std::string::npos) << probe.output;
}

} // namespace
} // namespace dravix::flow::testing
