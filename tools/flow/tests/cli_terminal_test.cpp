// The tool on a terminal and under Ctrl-C: the progress line appears on a pseudo-terminal (and with
// --progress on a pipe), never on a pipe otherwise, not with --quiet; SIGINT lets the frame in hand
// finish, completes every output and exits with 130.
#include "media_testing.h"
#include "record_text.h"
#include "test_material.h"
#include "tool_process.h"

#include <dravix/media/flo_file.h>
#include <dravix/media/sources.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace dravix::flow::testing {
namespace {

using media::testing::ScratchDir;

constexpr std::int32_t w = 32;
constexpr std::int32_t h = 24;
constexpr int count = 12;

TEST(FlowTerminal, TheProgressLineIsDrawnOnATerminalOnly) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    write_images(dir / "in", ImageKind::pgm, w, h, moving_sequence(w, h, count, 0.5, 0.0));
    const std::string input = (dir / "in" / "frame-%04d.pgm").string();
    const std::string csv = (dir / "out.csv").string();

    // A terminal: the line is drawn from the start of the line and ends with the whole count; the
    // terminal turns the final line feed into a carriage return and a line feed.
    const auto terminal = run_tool_on_terminal({input, "--csv", csv});
    EXPECT_EQ(terminal.status, 0) << terminal.err;
    EXPECT_EQ(terminal.err.rfind("\rdravix-flow: frame ", 0), 0u) << terminal.err;
    EXPECT_NE(terminal.err.find("frame 12 of 12 (100%), "), std::string::npos) << terminal.err;
    EXPECT_NE(terminal.err.find(" frames/s, 0:00 left"), std::string::npos) << terminal.err;
    EXPECT_EQ(terminal.err.substr(terminal.err.size() - 2), "\r\n");

    const auto quiet = run_tool_on_terminal({input, "--csv", csv, "--quiet"});
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");

    const auto piped = run_tool({input, "--csv", csv});
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(piped.err, "");

    const auto asked = run_tool({input, "--csv", csv, "--progress"});
    EXPECT_EQ(asked.status, 0);
    EXPECT_NE(asked.err.find("\rdravix-flow: frame 12 of 12 (100%)"), std::string::npos) << asked.err;
    EXPECT_EQ(asked.err.back(), '\n');

    // Matroska states a duration, not a count: at a constant rate, the length all the same.
    std::string why;
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", w, h, moving_sequence(w, h, count, 0.5, 0.0), why)) << why;
    const auto video = run_tool({(dir / "in.mkv").string(), "--csv", csv, "--progress"});
    EXPECT_EQ(video.status, 0) << video.err;
    EXPECT_NE(video.err.find("\rdravix-flow: frame 12 of 12 (100%)"), std::string::npos) << video.err;

    // With the input's length unknown (a raw stream), the count only.
    const auto raw = run_tool_with_input({"-", "--size", "32x24", "--progress"},
                                         raw_bytes(moving_sequence(w, h, 3, 0.5, 0.0)));
    EXPECT_EQ(raw.status, 0);
    EXPECT_NE(raw.err.find("\rdravix-flow: frame 3, "), std::string::npos) << raw.err;
    EXPECT_EQ(raw.err.find(" of "), std::string::npos) << raw.err;
}

// Waits (at most ten seconds) until the file holds `rows` CSV rows.
bool wait_for_rows(const std::filesystem::path& csv, std::size_t rows) {
    for (int i = 0; i < 1000; ++i) {
        if (parse_csv(text_of(csv)).rows.size() >= rows) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

TEST(FlowTerminal, CtrlCFinishesTheFrameCompletesTheOutputsAndExitsWith130) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    const auto frames = moving_sequence(w, h, 5, 0.5, 0.25);
    // Frames arrive on a pipe that stays open: the tool waits for a sixth that never comes.
    RunningTool tool({"-",
                      "--size",
                      "32x24",
                      "--csv",
                      (dir / "out.csv").string(),
                      "--jsonl",
                      (dir / "out.jsonl").string(),
                      "--flo",
                      (dir / "flo").string(),
                      "--video",
                      (dir / "flow.mkv").string()});
    ASSERT_TRUE(tool.feed(raw_bytes(frames)));
    ASSERT_TRUE(wait_for_rows(dir / "out.csv", frames.size()));
    tool.signal(SIGINT);
    EXPECT_EQ(tool.wait(10.0), 130);
    EXPECT_EQ(tool.err(), "dravix-flow: interrupted: stopped after 5 frames, with every output complete\n");

    // Every output holds the five frames, whole.
    bool complete = false;
    const Table csv = parse_csv(text_of(dir / "out.csv"), &complete);
    EXPECT_TRUE(complete);
    ASSERT_EQ(csv.rows.size(), 5u);
    EXPECT_EQ(csv.rows.back()[0], "4");
    EXPECT_EQ(parse_json_lines(text_of(dir / "out.jsonl")).size(), 5u);
    EXPECT_EQ(entries_of(dir / "flo").size(), 5u);
    EXPECT_EQ(media::read_flo(dir / "flo" / "flow-000004.flo").width, w);
    // The video is finished, not cut short.
    const auto video = media::open_video(dir / "flow.mkv");
    media::GrayFrame frame;
    int decoded = 0;
    while (video->next(frame)) {
        ++decoded;
    }
    EXPECT_EQ(decoded, 5);
}

TEST(FlowTerminal, CtrlCBeforeTheFirstFrameLeavesNothing) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    RunningTool tool({"-",
                      "--size",
                      "32x24",
                      "--csv",
                      (dir / "out.csv").string(),
                      "--jsonl",
                      (dir / "out.jsonl").string(),
                      "--images",
                      (dir / "pictures").string(),
                      "--video",
                      (dir / "flow.mp4").string()});
    // The outputs are made (the picture folder holds its colour wheel) while no frame has come.
    for (int i = 0; i < 500 && !std::filesystem::exists(dir / "pictures" / "colour-wheel.png"); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(std::filesystem::exists(dir / "pictures" / "colour-wheel.png"));
    tool.signal(SIGINT);
    EXPECT_EQ(tool.wait(10.0), 130);
    EXPECT_EQ(tool.err(), "dravix-flow: interrupted before the first frame: nothing was written\n");
    EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
}

// A second Ctrl-C ends the process at once, and the temporaries of the writers (the video's, which
// lives as long as the run, the pictures') go with it.
TEST(FlowTerminal, ASecondCtrlCLeavesNoTemporary) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    // Large frames and one output thread: after the first Ctrl-C the pictures of the frames in flight
    // are still being written, and the video waits for them, when the second comes.
    const auto frames = moving_sequence(640, 480, 12, 0.5, 0.25);
    RunningTool tool({"-",
                      "--size",
                      "640x480",
                      "--threads",
                      "1",
                      "--images",
                      (dir / "pictures").string(),
                      "--video",
                      (dir / "flow.mkv").string()});
    std::thread feeder([&] { tool.feed(raw_bytes(frames)); });
    for (int i = 0; i < 1000 && entries_of(dir / "pictures").size() < 4; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    tool.signal(SIGINT);
    // Apart, so that the two are not merged into one pending signal. A closed terminal's SIGHUP is
    // one of them.
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    tool.signal(SIGHUP);
    const int status = tool.wait(10.0);
    feeder.join();
    EXPECT_TRUE(status == -1 || status == 130) << status;
    for (const auto& folder : {dir.path(), dir / "pictures"}) {
        for (const std::string& name : entries_of(folder)) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        }
    }
}

// A FIFO is read once (its first bytes are not taken to tell an image from a video), and a signal
// ends an open that waits for a writer.
TEST(FlowTerminal, AFifoIsReadOnceAndASignalEndsAWaitingOpen) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    const auto frames = moving_sequence(32, 24, 5, 0.5, 0.25);
    std::string why;
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", 32, 24, frames, why)) << why;
    const auto fifo = dir / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const auto fed = media::testing::run({"/bin/sh",
                                          "-c",
                                          "cat \"$1\" > \"$2\" & exec timeout 20 \"$0\" \"$2\" --csv \"$3\"",
                                          tool_program(),
                                          (dir / "in.mkv").string(),
                                          fifo.string(),
                                          (dir / "out.csv").string()});
    EXPECT_EQ(fed.status, 0) << fed.output;
    EXPECT_EQ(parse_csv(text_of(dir / "out.csv")).rows.size(), frames.size());

    RunningTool waiting({fifo.string(), "--csv", (dir / "waiting.csv").string()});
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    waiting.signal(SIGTERM);
    EXPECT_EQ(waiting.wait(10.0), 143);
    EXPECT_EQ(waiting.err(), "dravix-flow: interrupted while opening the input\n");
    EXPECT_FALSE(std::filesystem::exists(dir / "waiting.csv"));
}

} // namespace
} // namespace dravix::flow::testing
