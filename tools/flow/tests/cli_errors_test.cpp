// Everything that stops a run: bad command lines name the option (status 2, nothing written); bad
// input, unwritable outputs and a full disk give one line and status 1; an error before the first
// frame leaves no output behind, one after it leaves complete records and pictures of the frames
// before and no video.
#include "media_testing.h"
#include "record_text.h"
#include "test_material.h"
#include "tool_process.h"

#include <dravix/media/sources.h>
#include <dravix/version.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace dravix::flow::testing {
namespace {

using media::testing::ScratchDir;

// One line on standard error, the tool's name first; nothing on standard output.
void expect_one_line(const ToolResult& result, const std::string& part) {
    // An exact comparison with the empty string: a single record or progress line on standard
    // output fails the case, so callers use this helper only for runs expected to print nothing
    // there.
    EXPECT_EQ(result.out, "");
    // Searching backwards from position 0 can match at position 0 alone, so this is a starts-with
    // test. The same idiom is used further down for the version line and the damaged videos.
    EXPECT_EQ(result.err.rfind("dravix-flow: ", 0), 0u) << result.err;
    // The count covers raw newlines, so a path or value echoed with its own newline would make it
    // 2. That is what the cases with control characters rely on.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    // A fragment is enough, which lets cases leave out the scratch folder's path or the tail of a
    // long list of accepted names.
    EXPECT_NE(result.err.find(part), std::string::npos) << result.err;
}

// The input path is never created. Status 2 instead of 1 therefore also shows that the options are
// judged before the video is opened, since a missing file gives status 1 in the bad-input test
// below.
TEST(FlowErrors, BadCommandLinesNameTheOption) {
    ScratchDir dir;
    const std::string in = (dir / "in.mkv").string();
    // The arguments go to run_tool without the tool's name, so the empty list stands for a bare
    // call. The message is looked up as a fragment by expect_one_line.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    };
    // The numeric cases sit just past a limit. 1e400 is beyond a double. 1e-46 lies under half of
    // the smallest 32-bit float (about 1.4e-45) and so rounds to 0. 0.99999999 is 1e-8 below 1,
    // while floats there are about 6e-8 apart, so it rounds to 1. The twenty nines exceed 64 bits,
    // and 100000x100000 is 10000000000 pixels against the 67108864 allowed.
    const std::vector<Case> cases = {
        {{}, "no input: give a video"},
        {{in, "--colour"}, "unknown option '--colour'"},
        {{in, "-x"}, "unknown option '-x'"},
        {{in, "--mode"}, "--mode needs a value (NAME)"},
        {{in, "--mode", "fast"},
         "--mode: 'fast' is not a computation mode (spacetimederivatives, changedetection"},
        {{in, "--mode="}, "--mode: the value is empty"},
        {{in, "--temporal=sideways"}, "--temporal: 'sideways' is not a temporal filter (recursive or batch)"},
        {{in, "--minvalidgrad", "0"}, "--minvalidgrad: '0' is not a positive number"},
        {{in, "--minvalidtimederiv", "-2"}, "--minvalidtimederiv: '-2' is not a positive number"},
        {{in, "--minvalidflowmag", "nan"}, "--minvalidflowmag: 'nan' is not a positive number"},
        {{in, "--minvalidflowmag", "1e400"}, "--minvalidflowmag: '1e400' is not a positive number"},
        {{in, "--timesmoothdecay", "1"}, "--timesmoothdecay: '1' is not a number between 0 and 1"},
        {{in, "--timesmoothdecay", "0.5x"}, "--timesmoothdecay: '0.5x' is not a positive number"},
        // One rule with the module and the component: a value that rounds to 0 (or the decay to 1) as
        // the engine's float is refused.
        {{in, "--minvalidgrad", "1e-50"},
         "--minvalidgrad: '1e-50' is not a positive number that a 32-bit float holds (it rounds to 0)"},
        {{in, "--minvalidtimederiv", "1e-46"}, "--minvalidtimederiv: '1e-46' is not a positive number that"},
        {{in, "--minvalidflowmag", "1e-50"}, "--minvalidflowmag: '1e-50' is not a positive number that"},
        {{in, "--max-flow", "1e-50"}, "--max-flow: '1e-50' is not a positive number that"},
        {{in, "--timesmoothdecay", "1e-50"},
         "--timesmoothdecay: '1e-50' is not a number between 0 and 1 that a 32-bit float holds (it rounds to "
         "0)"},
        {{in, "--timesmoothdecay", "0.99999999"},
         "--timesmoothdecay: '0.99999999' is not a number between 0 and 1 that a 32-bit float holds (it "
         "rounds "
         "to 1)"},
        {{in, "--timesmoothdecay", "nan"}, "--timesmoothdecay: 'nan' is not a number between 0 and 1"},
        {{in, "--timesmoothdecay", "-inf"}, "--timesmoothdecay: '-inf' is not a number between 0 and 1"},
        // A command-line error (status 2), no longer found when the video is opened (status 1).
        {{in, "--video", "flow.webm"},
         "--video flow.webm: cannot tell the container from the extension '.webm'"},
        {{in, "--video", "out.xyz"},
         "--video out.xyz: cannot tell the container from the extension '.xyz' (use .mp4, .m4v, .mov, .mkv "
         "or "
         ".avi)"},
        // Control characters are quoted: the message stays one line.
        {{in, "--mode", "fa\nst\x1b"}, "--mode: 'fa\\nst\\x1b' is not a computation mode"},
        {{in, "--start", "-1"}, "--start: '-1' is not a whole number of 0 or more"},
        {{in, "--step", "0"}, "--step: '0' is not a whole number of 1 or more"},
        {{in, "--frames", "2.5"}, "--frames: '2.5' is not a whole number of 1 or more"},
        {{in, "--frames", "99999999999999999999"}, "--frames: '99999999999999999999' is not a whole number"},
        {{"-", "--size", "64"}, "--size: '64' is not a frame size WIDTHxHEIGHT"},
        {{"-", "--size", "0x10"}, "--size: '0x10' is not a frame size WIDTHxHEIGHT"},
        {{"-", "--size", "100000x100000"},
         "--size: '100000x100000' is not a frame size of at most 67108864 pixels"},
        {{"-"}, "-: standard input is read as raw gray frames, whose size --size WxH gives"},
        {{in, in, "--size", "8x8"}, "--size: raw frames come from one stream"},
        {{in, "--max-flow", "inf"}, "--max-flow: 'inf' is not a positive number"},
        {{in, "--quiet", "--progress"}, "--progress and --quiet contradict each other"},
        {{in, "--quiet=yes"}, "--quiet takes no value"},
        {{in, "--image-format", "jpeg"}, "--image-format: 'jpeg' is not an image format (png or bmp)"},
        {{in, "--threads", "0"}, "--threads: '0' is not a whole number of 1 or more"},
        {{in, "--threads", "65"}, "--threads: '65' is not a number of threads from 1 to 64"},
        {{in, "--csv", "-", "--jsonl", "-"}, "--csv and --jsonl cannot both write to standard output"},
        {{in, "--flow", "optical"}, "--flow: 'optical' is not a flow to show (normal or dense)"},
        {{in, "--flow", "Dense"}, "--flow: 'Dense' is not a flow to show (normal or dense)"},
        {{in, "--flow"}, "--flow needs a value (NAME)"},
        {{in, "--flow="}, "--flow: the value is empty (NAME)"},
        {{in, "--flow", "dense", "--mask", "m.pgm"},
         "--mask and --flow dense: the dense flow and its records"},
        {{in, "--mode", "dravix", "--images", "p"},
         "--images: mode 'dravix' computes no flow magnitude to draw (the modes that do: 'flowmagnitude', "
         "'all')"},
        {{in, "--mode", "flowmagnitude", "--flo", "f"},
         "--flo: mode 'flowmagnitude' computes no normal flow to draw (the modes that do: 'dravix', 'all')"},
        {{in, "--mode", "crossproducts", "--video", "v.mp4"},
         "--video: mode 'crossproducts' computes no normal flow"},
    };
    // One scratch folder serves the whole loop, so a file left by one case would also fail the
    // emptiness check of the cases after it.
    for (const Case& c : cases) {
        // The messages of many cases differ by one value only, so the joined arguments are what
        // tells a failing case apart in the test log.
        std::string name;
        for (const std::string& a : c.args) {
            name += a + " ";
        }
        SCOPED_TRACE(name);
        const auto result = run_tool(c.args);
        EXPECT_EQ(result.status, 2);
        expect_one_line(result, c.message);
        // Here the folder must stay empty, which holds because even the input named in the
        // arguments was never made.
        EXPECT_EQ(entries_of(dir.path()), std::vector<std::string>{});
    }
}

// An output that is an input, two outputs that are one file, an output inside another's folder: all
// refused before anything is read or written, whatever the spelling (another path, a link), and
// the files there are kept as they were.
TEST(FlowErrors, OutputsThatAreInputsOrOneAnotherAreRefusedBeforeAnything) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    std::string why;
    // ASSERT instead of EXPECT, because each case below depends on this video. The helper puts its
    // reason for failing in why, which is printed on failure.
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", 32, 24, moving_sequence(32, 24, 3, 0.5, 0.0), why)) << why;
    write_image(dir / "a.pgm", ImageKind::pgm, 32, 24, moving_texture(32, 24, 0, 0.0, 0.0));
    // The content is a marker: a tool that opened the file for writing before refusing would
    // truncate it, and the last check of the loop would no longer read "keep".
    media::testing::write_file(dir / "x.csv", std::string("keep\n"));
    // The link's target is relative, so it is resolved from the link's own folder and link.csv
    // leads to the x.csv beside it, wherever the scratch folder lies.
    std::filesystem::create_symlink("x.csv", dir / "link.csv");
    // Made empty on purpose: the case that aims a CSV at a picture's name inside it must be
    // refused without adding anything here.
    std::filesystem::create_directory(dir / "pics");
    const auto at = [&dir](const std::string& name) { return (dir / name).string(); };
    // The messages repeat paths as they were typed, so cases with a "/./" spelling compare only
    // the end of the text. new.mkv and flo do not exist when their cases run: clashes must be
    // found by path as well as between existing files. In the "pics/../in.mkv" case it is the
    // input, not another output, that lies inside the pictures' folder.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{at("a.pgm"), at("a.pgm"), "--csv", at("a.pgm")},
         "--csv " + at("a.pgm") + " is the input " + at("a.pgm")},
        {{at("in.mkv"), "--video", at("in.mkv")},
         "--video " + at("in.mkv") + " is the input " + at("in.mkv")},
        {{at("in.mkv"), "--jsonl", dir.path().string() + "/./in.mkv"}, "is the input " + at("in.mkv")},
        {{at("in.mkv"), "--csv", at("x.csv"), "--jsonl", at("x.csv")},
         "--csv " + at("x.csv") + " and --jsonl " + at("x.csv") + " are one file"},
        {{at("in.mkv"), "--csv", at("x.csv"), "--jsonl", dir.path().string() + "/./x.csv"}, "are one file"},
        {{at("in.mkv"), "--csv", at("x.csv"), "--jsonl", at("link.csv")},
         "--csv " + at("x.csv") + " and --jsonl " + at("link.csv") + " are one file"},
        {{at("in.mkv"), "--csv", at("new.mkv"), "--video", at("new.mkv")}, "are one file"},
        {{at("in.mkv"), "--images", at("pics"), "--csv", at("pics/flow-000000.png")},
         "--csv " + at("pics/flow-000000.png") + " lies inside the folder of --images " + at("pics")},
        {{at("in.mkv"), "--flo", at("flo"), "--jsonl", at("flo/flow-000003.flo")},
         "--jsonl " + at("flo/flow-000003.flo") + " lies inside the folder of --flo " + at("flo")},
        {{at("pics/../in.mkv"), "--images", dir.path().string()}, "lies inside the folder of --images"},
        // Standard output (a pipe here) is a file like any other.
        {{at("in.mkv"), "--csv", "-", "--jsonl", "/dev/stdout"},
         "--csv - and --jsonl /dev/stdout are one file"},
    };
    // The two folders may be one: their files' names differ.
    const auto shared = run_tool({at("in.mkv"), "--images", at("out"), "--flo", at("out")});
    // The counterpart to the refusals: without a run that must succeed, a tool that refused each
    // pair of outputs would pass the loop below.
    EXPECT_EQ(shared.status, 0) << shared.err;
    // Takes away what the successful run made, so that the listing saved next holds only the files
    // set up above.
    std::filesystem::remove_all(dir / "out");
    // Both snapshots are taken once, before the loop. Each case is compared with the same starting
    // state, so damage done by an earlier case cannot become the new reference.
    const auto video = media::testing::read_file(dir / "in.mkv");
    const auto before = entries_of(dir.path());
    for (const auto& [args, message] : cases) {
        // The last argument is enough of a label here, because it is the path or spelling that
        // sets most cases apart.
        SCOPED_TRACE(args.back());
        const auto result = run_tool(args);
        // Status 2 classes these clashes with bad command lines, although finding them takes a
        // look at the file system and not just at the options.
        EXPECT_EQ(result.status, 2);
        expect_one_line(result, message);
        EXPECT_EQ(entries_of(dir.path()), before);
        // The listing of the scratch folder gives only its direct entries, so a picture written
        // inside pics would not show there and needs a check of its own.
        EXPECT_EQ(entries_of(dir / "pics"), std::vector<std::string>{});
        EXPECT_EQ(media::testing::read_file(dir / "in.mkv"), video);
        // Names alone would not reveal a file emptied and kept, so the content is compared too.
        EXPECT_EQ(text_of((dir / "x.csv").string()), "keep\n");
    }
}

// A reader that closes the pipe early (head): one line, status 1, and the other outputs completed,
// the video included, as for Ctrl-C; never a silent death by SIGPIPE. Closed before the first record,
// it is an output that cannot be written: nothing is left.
TEST(FlowErrors, AClosedPipeOnStandardOutputIsReported) {
    // The exact number of frames written before the pipe closes depends on timing. The test
    // therefore takes the number from the tool's own message and holds the other outputs to it.
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    std::string why;
    // More records than a pipe holds (64 KiB): head reads the header and a little more, and goes; the
    // tool's writes then fail, whatever the timing.
    ASSERT_TRUE(write_ffv1_video(dir / "in.mkv", 32, 24, moving_sequence(32, 24, 300, 0.5, 0.0), why)) << why;
    // The first argument after the script becomes $0 and the rest become "$@", so paths reach the
    // tool without another round of shell quoting. The exit status is echoed inside the left-hand
    // group because a pipeline's own status is that of its last command, here head. It goes to
    // standard error since standard output is the pipe under test.
    const auto ran =
        media::testing::run({"/bin/sh",
                             "-c",
                             "{ \"$0\" \"$@\"; echo \"status $?\" >&2; } | { head -c 300 >/dev/null; }",
                             tool_program(),
                             (dir / "in.mkv").string(),
                             "--threads",
                             "1",
                             "--csv",
                             "-",
                             "--jsonl",
                             (dir / "out.jsonl").string(),
                             "--video",
                             (dir / "flow.mkv").string()});
    // The count follows this text directly, so the expected prefix also serves as the offset from
    // which the number is read.
    const std::string said = "dravix-flow: standard output: its reader closed it after ";
    ASSERT_EQ(ran.output.rfind(said, 0), 0u) << ran.output;
    // std::stoul stops at the first character that is not a digit: from "57 frames; the other..."
    // it takes 57. The ASSERT above must come first, since it guarantees that the text is long
    // enough to cut.
    const std::size_t frames = std::stoul(ran.output.substr(said.size()));
    // Compared up to the end of the output, so that a second message or a status other than 1
    // would fail. A tool killed by SIGPIPE would show as 141 here, the shell's 128 plus signal 13.
    EXPECT_EQ(ran.output.substr(ran.output.find(" frames")),
              " frames; the other outputs are complete\nstatus 1\n");
    // The bounds prove that the run was cut in the middle: 0 would belong to the case of a pipe
    // closed before the first record, and 300 would mean that the whole video went through.
    EXPECT_GT(frames, 0u);
    EXPECT_LT(frames, 300u);
    // One JSON line per frame is expected, with no header line to subtract.
    EXPECT_EQ(parse_json_lines(text_of(dir / "out.jsonl")).size(), frames);
    // The video is decoded to its end instead of merely checked for existence: a file left
    // unfinished could be there and still hold fewer frames than the message claims.
    const auto video = media::open_video(dir / "flow.mkv");
    std::size_t decoded = 0;
    for (media::GrayFrame frame; video->next(frame);) {
        ++decoded;
    }
    EXPECT_EQ(decoded, frames);

    // true exits without reading a byte, in contrast to head above, which takes 300. The same
    // video is used, but the expected outcome changes from completed outputs to none.
    const auto early = media::testing::run({"/bin/sh",
                                            "-c",
                                            "{ \"$0\" \"$@\"; echo \"status $?\" >&2; } | true",
                                            tool_program(),
                                            (dir / "in.mkv").string(),
                                            "--csv",
                                            "-",
                                            "--jsonl",
                                            (dir / "early.jsonl").string()});
    // Searched for anywhere in the output, but the fragment spans the end of the message and the
    // status line, so the two must follow each other with nothing between.
    EXPECT_NE(early.output.find("standard output: cannot be written (Broken pipe)\nstatus 1\n"),
              std::string::npos)
        << early.output;
    // The JSON Lines output was writable all along. It must still be absent, because a run that
    // fails before its first record takes back its other outputs too.
    EXPECT_FALSE(std::filesystem::exists(dir / "early.jsonl"));
}

TEST(FlowErrors, HelpAndVersion) {
    // No input is given, yet the status must be 0: the help is answered before the "no input"
    // error that a bare call gets.
    const auto help = run_tool({"--help"});
    EXPECT_EQ(help.status, 0);
    // Help that was asked for is a result and belongs on standard output, so that it can be piped
    // to a pager. Errors go the other way, as expect_one_line demands.
    EXPECT_EQ(help.err, "");
    // Every option, and the engine's defaults.
    for (const char* part : {"--size WxH",
                             "--mode NAME",
                             "(default all)",
                             "--temporal NAME",
                             "(default batch)",
                             "--minvalidtimederiv X",
                             "(default 2)",
                             "--minvalidgrad X",
                             "(default 10)",
                             "--minvalidflowmag X",
                             "(default 0.1)",
                             "--timesmoothdecay X",
                             "(default 0.5)",
                             "--start N",
                             "--frames N",
                             "--step N",
                             "--csv FILE",
                             "--jsonl FILE",
                             "--images DIR",
                             "--flo DIR",
                             "--video FILE",
                             "--flow NAME",
                             "(default normal)",
                             "--max-flow X",
                             "--image-format NAME",
                             "--threads N",
                             "(default 4)",
                             "--progress",
                             "--quiet",
                             "--help",
                             "--version",
                             "Exit status"}) {
        // Each part is looked up separately, so the order and the layout of the help text may
        // change freely. A changed default or a renamed option must be changed in the list above
        // as well.
        EXPECT_NE(help.out.find(part), std::string::npos) << part;
    }
    const auto version = run_tool({"--version"});
    EXPECT_EQ(version.status, 0);
    // The macro must expand to a string literal, because neighbouring literals are joined by the
    // compiler into one expected text. The tool and the engine are held to the same version.
    EXPECT_EQ(
        version.out.rfind("dravix-flow " DRAVIX_VERSION_STRING " (engine " DRAVIX_VERSION_STRING ")", 0), 0u)
        << version.out;
}

// What a case's make function hands back: the command line up to the input. The loop that runs the
// cases appends the outputs itself.
struct ToolRun {
    std::vector<std::string> args;
    std::vector<std::uint8_t> input; // standard input, when not empty
};

// A case: what to make, the arguments, the message, and what must be left afterwards.
struct BadInput {
    const char* name;
    // Called once with the case's own empty folder. It creates the input files there and returns
    // arguments that point to them, which is why it is a function and not a fixed list.
    std::function<ToolRun(const ScratchDir&)> make;
    // Looked up as a fragment, so the scratch folder's path, unknown when the table is written,
    // can be left out.
    const char* message;
    // Rows the CSV keeps, or one of the two values below.
    int rows;
};

// Refused before the first frame: no CSV, no folder.
constexpr int no_output = -1;

// The frames before the one the message names ("frame N is ...").
constexpr int as_many_as_the_message_says = -2;

// The text searched for is 8 characters long, hence the offset: "joined.ts: frame 10 is 80x48"
// gives 10. Without a match the result is -1, which the caller's check for more than 0 rows turns
// into a failure.
int frame_named(const std::string& message) {
    const std::size_t at = message.find(": frame ");
    return at == std::string::npos ? -1 : std::stoi(message.substr(at + 8));
}

// Several expected messages spell these numbers out: 24x16, 26x16 for a frame 2 wider, and 384
// bytes for one raw frame. A change of size here has to be carried into them.
constexpr std::int32_t w = 24;
constexpr std::int32_t h = 16;

// The table of damaged videos the media tests share: the records of the whole frames before the
// damage, one line naming the file and the frame, status 1; never a crash, never a quiet success.
TEST(FlowErrors, ADamagedVideoGivesTheRecordsBeforeAndOneLineNamingTheFrame) {
    DRAVIX_REQUIRE_FFMPEG();
    ScratchDir dir;
    for (const media::testing::DamagedVideo& video : media::testing::damaged_videos()) {
        SCOPED_TRACE(video.name);
        const auto [intact, damaged] = media::testing::make_damaged_video(video, dir.path());
        // Both runs write to this one path. The rows of the intact video must be parsed into
        // memory before the second run, which replaces or removes the file.
        const std::string csv = (dir / (video.name + ".csv")).string();
        const auto whole = run_tool({intact.string(), "--csv", csv});
        ASSERT_EQ(whole.status, 0) << whole.err;
        // Serves as the reference: the records before the damage must equal those of the same
        // frames in the intact video, not merely be well formed.
        const Table all = parse_csv(text_of(csv));
        const auto broken = run_tool({damaged.string(), "--csv", csv});
        EXPECT_EQ(broken.status, 1);
        expect_one_line(broken, damaged.string() + ": frame ");
        // Stricter than the fragment checked above: the message has to begin with this text, so
        // the digits after it are certain to be the frame number.
        const std::string named = "dravix-flow: " + damaged.string() + ": frame ";
        ASSERT_EQ(broken.err.rfind(named, 0), 0u) << broken.err;
        // Frames count from 0, so the number of the failing frame is also the number of frames
        // before it: an error at frame 7 goes with 7 records, 0 to 6.
        const std::size_t before = std::stoul(broken.err.substr(named.size()));
        // Keeps the indexing of all.rows below within bounds, and shows that the damage cost at
        // least one frame.
        ASSERT_LT(before, all.rows.size());
        if (before == 0) {
            // The intact run had left a file at this path, so its absence now means that the
            // failed run did away with that one too.
            EXPECT_FALSE(std::filesystem::exists(csv))
                << "a run stopped before its first frame leaves nothing";
            continue;
        }
        const Table kept = parse_csv(text_of(csv));
        EXPECT_EQ(kept.header, all.header);
        ASSERT_EQ(kept.rows.size(), before);
        for (std::size_t i = 0; i < before; ++i) {
            EXPECT_EQ(kept.rows[i], all.rows[i]) << "record " << i;
        }
    }
}

TEST(FlowErrors, BadInputStopsWithOneLineAndLeavesOnlyWholeOutput) {
    DRAVIX_REQUIRE_FFMPEG();
    // Made once and shared by the cases that capture by reference. The 5 frames are what the
    // "--start 9" message counts.
    const auto frames = moving_sequence(w, h, 5, 0.5, 0.0);
    const std::vector<BadInput> cases = {
        {"a missing file",
         [](const ScratchDir& d) {
             return ToolRun{{(d / "none.mkv").string()}, {}};
         },
         "none.mkv: does not exist",
         no_output},
        {"a name holding a newline",
         [](const ScratchDir& d) {
             // The message must show the newline as the two characters \n, which the doubled
             // backslash below stands for. Printed raw, it would split the error over two lines.
             return ToolRun{{(d / "no\nne.mkv").string()}, {}};
         },
         "no\\nne.mkv: does not exist",
         no_output},
        {"a file no demuxer reads",
         [](const ScratchDir& d) {
             // The extension names a container but the content is one byte repeated, so the
             // refusal must come from reading the file and not from its name.
             media::testing::write_file(d / "noise.mp4", std::string(4096, '\x5a'));
             return ToolRun{{(d / "noise.mp4").string()}, {}};
         },
         "noise.mp4: is not a media file FFmpeg can read",
         no_output},
        {"a codec FFmpeg does not know",
         [](const ScratchDir& d) {
             // The stream is encoded as ordinary MPEG-4 but labelled with the tag ABCD. The reader
             // goes by the label, and the message must repeat it.
             media::testing::run_ffmpeg({"-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=32x32:rate=10",
                                         "-frames:v",
                                         "3",
                                         "-c:v",
                                         "mpeg4",
                                         "-vtag",
                                         "ABCD",
                                         "-strict",
                                         "-2",
                                         (d / "odd.avi").string()});
             return ToolRun{{(d / "odd.avi").string()}, {}};
         },
         "odd.avi: uses a video codec FFmpeg does not know (tag ABCD)",
         no_output},
        {"a pattern no file matches",
         [](const ScratchDir& d) {
             return ToolRun{{(d / "f-%03d.png").string()}, {}};
         },
         "no file matches",
         no_output},
        {"an image that is not one",
         [](const ScratchDir& d) {
             // The header promises 4x4 pixels, 16 bytes, and a single one follows. Both images are
             // broken alike, and the error must name the first.
             media::testing::write_file(d / "a.pgm", std::string("P5 4 4 255\n\x01"));
             media::testing::write_file(d / "b.pgm", std::string("P5 4 4 255\n\x01"));
             return ToolRun{{(d / "a.pgm").string(), (d / "b.pgm").string()}, {}};
         },
         "a.pgm: PGM raster ends early",
         no_output},
        {"--start past the end",
         [&](const ScratchDir& d) {
             // The files are numbered 0000 to 0004, so a start of 9 leaves nothing to process
             // although each image is readable.
             write_images(d / "in", ImageKind::pgm, w, h, frames);
             return ToolRun{{(d / "in" / "frame-%04d.pgm").string(), "--start", "9"}, {}};
         },
         "no frame to process: the input holds 5 frames, and --start 9 is past the last",
         no_output},
        {"a frame of another size in the middle",
         [&](const ScratchDir& d) {
             const auto paths = write_images(d / "in", ImageKind::pgm, w, h, frames);
             // Overwrites an image of the finished sequence, so the numbering stays without gaps
             // and the size is the only thing wrong. Frames 0, 1 and 2 come before it, hence 3
             // rows.
             write_image(paths[3], ImageKind::pgm, w + 2, h, moving_texture(w + 2, h, 3, 0.5, 0.0));
             return ToolRun{{(d / "in" / "frame-%04d.pgm").string()}, {}};
         },
         "frame-0003.pgm: frame 3 is 26x16, but the sequence began with 24x16",
         3},
        {"a video whose frames change size",
         [](const ScratchDir& d) {
             // MPEG transport streams may change size mid-stream: two of them back to back do.
             media::testing::run_ffmpeg({"-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=64x48:rate=10",
                                         "-frames:v",
                                         "10",
                                         "-c:v",
                                         "mpeg2video",
                                         (d / "a.ts").string()});
             // Ten frames at 10 per second last one second, so the offset of 1 makes the second
             // clip's timestamps carry on where the first clip ends.
             media::testing::run_ffmpeg({"-f",
                                         "lavfi",
                                         "-i",
                                         "testsrc=size=80x48:rate=10",
                                         "-frames:v",
                                         "10",
                                         "-c:v",
                                         "mpeg2video",
                                         "-output_ts_offset",
                                         "1",
                                         (d / "b.ts").string()});
             // Joined byte by byte, which a transport stream allows because it has no global
             // header or index that would describe only the first part.
             auto joined = media::testing::read_file(d / "a.ts");
             const auto second = media::testing::read_file(d / "b.ts");
             joined.insert(joined.end(), second.begin(), second.end());
             media::testing::write_file(d / "joined.ts", joined);
             return ToolRun{{(d / "joined.ts").string()}, {}};
         },
         "is 80x48, but the video began with 64x48; a change of frame size is refused",
         as_many_as_the_message_says},
        {"raw frames that end inside one",
         [&](const ScratchDir&) {
             // Five frames of 384 bytes are 1920, cut to 1910 here. Four whole frames use 1536,
             // which leaves the 374 bytes that the message reports for frame 4.
             std::vector<std::uint8_t> bytes = raw_bytes(frames);
             bytes.resize(bytes.size() - 10);
             return ToolRun{{"-", "--size", "24x16"}, bytes};
         },
         "standard input: the stream ends inside frame 4 (374 of 384 bytes)",
         4},
    };
    for (const BadInput& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case: the names in, pictures and out.csv recur, and the checks for
        // absence would be spoilt by what an earlier case left.
        ScratchDir dir;
        ToolRun run = c.make(dir);
        const auto csv = dir / "out.csv";
        const auto pictures = dir / "pictures";
        const auto flo = dir / "flo";
        // Each kind of file output is requested at once, so a single bad input tests how all the
        // writers finish or withdraw together.
        run.args.insert(run.args.end(),
                        {"--csv",
                         csv.string(),
                         "--images",
                         pictures.string(),
                         "--flo",
                         flo.string(),
                         "--video",
                         (dir / "flow.mkv").string()});
        // An empty input means that the case reads from files. Only the raw-frame case feeds bytes
        // to standard input.
        const auto result = run.input.empty() ? run_tool(run.args) : run_tool_with_input(run.args, run.input);
        EXPECT_EQ(result.status, 1);
        expect_one_line(result, c.message);
        // A video cut short is never left; nor a temporary of any writer.
        EXPECT_FALSE(std::filesystem::exists(dir / "flow.mkv"));
        // Temporaries are recognised by ".part" in their name. This runs before the branch below,
        // so it holds for early refusals and for runs cut in the middle alike.
        for (const std::string& name : entries_of(dir.path())) {
            EXPECT_EQ(name.find(".part"), std::string::npos) << name;
        }
        if (c.rows == no_output) {
            // Refused before the first frame: nothing made at all.
            EXPECT_FALSE(std::filesystem::exists(csv));
            EXPECT_FALSE(std::filesystem::exists(pictures));
            EXPECT_FALSE(std::filesystem::exists(flo));
            continue;
        }
        // For the joined video the count is read from the message, as it depends on how many
        // frames the decoder hands out before it notices the new size.
        const int rows = c.rows == as_many_as_the_message_says ? frame_named(result.err) : c.rows;
        // Stops the case on -1 (no frame named) and on 0, before the number is converted to an
        // unsigned size in the comparisons below.
        ASSERT_GT(rows, 0) << result.err;
        bool complete = false;
        const Table table = parse_csv(text_of(csv), &complete);
        EXPECT_TRUE(complete);
        ASSERT_EQ(table.rows.size(), static_cast<std::size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            // Column 0 holds the frame number. Comparing it with the row's index shows that no
            // record was skipped, repeated or written out of order.
            EXPECT_EQ(table.rows[static_cast<std::size_t>(i)][0], std::to_string(i));
        }
        // colour-wheel.png and three pictures of each frame before.
        EXPECT_EQ(entries_of(pictures).size(), static_cast<std::size_t>(1 + 3 * rows));
        // One .flo file per frame and nothing beside them, unlike the pictures' folder with its
        // colour wheel.
        EXPECT_EQ(entries_of(flo).size(), static_cast<std::size_t>(rows));
    }
}

TEST(FlowErrors, OutputsThatCannotBeWrittenAreRefusedBeforeTheFirstFrame) {
    ScratchDir dir;
    const auto frames = moving_sequence(w, h, 3, 0.5, 0.0);
    write_images(dir / "in", ImageKind::pgm, w, h, frames);
    // A regular file put where the cases need a folder, both as the folder itself and as the
    // parent of one. This fails whatever the user's permissions, root included.
    media::testing::write_file(dir / "a-file", std::string("x"));
    const std::string input = (dir / "in" / "frame-%04d.pgm").string();
    const std::string csv = (dir / "out.csv").string();
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const std::string file = (dir / "a-file").string();
    // Each case adds one impossible output to a set of good ones. The reason in brackets is the
    // system's own error text, so the expected wording follows the C library's messages.
    const std::vector<Case> cases = {
        {{"--images", file + "/pictures"},
         "--images " + file + "/pictures: the folder cannot be made (Not a directory)"},
        {{"--flo", file}, "--flo " + file + ": is not a folder"},
        {{"--flo", "/proc/version/flo"}, "--flo /proc/version/flo: the folder cannot be made"},
        {{"--video", file + "/flow.mp4"}, file + "/flow.mp4: cannot create a file in the folder"},
        {{"--jsonl", (dir / "none" / "out.jsonl").string()},
         "out.jsonl: cannot be created (No such file or directory)"},
        {{"--jsonl", (dir / "in").string()}, "cannot be created (Is a directory)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.back());
        // Every output that opens before the refused one is taken back, the folders it made included.
        std::vector<std::string> args = {input, "--csv", csv, "--images", (dir / "pictures").string()};
        // Some cases supply --flo themselves. It is left out of the good outputs then, so that the
        // option is given only once and the refused value is the one in force.
        if (c.args.front() != "--flo") {
            args.insert(args.end(), {"--flo", (dir / "flo").string()});
        }
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto result = run_tool(args);
        // The command line is well formed and only the file system objects, so the status is 1 and
        // not 2.
        EXPECT_EQ(result.status, 1);
        expect_one_line(result, c.message);
        // Only the two entries made at the start may remain, so out.csv, pictures and flo must all
        // be gone. It is also what lets the next case start from the same state.
        EXPECT_EQ(entries_of(dir.path()), (std::vector<std::string>{"a-file", "in"}));
    }
}

// Lowers the limit on the size of the files that processes started from here may write, so that a
// write past it fails (EFBIG) as it would on a full disk; the tool inherits it.
class FileSizeLimit {
  public:
    // Both changes hold for the whole test process, and a child started meanwhile inherits them
    // across fork and exec. Keep the object's scope down to the run that should fail.
    explicit FileSizeLimit(rlim_t bytes) {
        // The hard limit has to lie above the wanted size, or files may already be restricted more
        // tightly than the test assumes.
        ok_ = ::getrlimit(RLIMIT_FSIZE, &saved_) == 0 &&
              (saved_.rlim_max == RLIM_INFINITY || saved_.rlim_max > bytes);
        // Ignored, SIGXFSZ would otherwise kill the tool; the setting is inherited.
        previous_ = std::signal(SIGXFSZ, SIG_IGN);
        // Copies both limits and lowers only the soft one. A process without privileges may raise
        // its soft limit again up to the hard limit, but could not undo a lowered hard limit.
        rlimit lowered = saved_;
        lowered.rlim_cur = bytes;
        ok_ = ok_ && ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        // Put back after the limit is lifted: the other way round, a write by the test in between
        // could still exceed the limit and be killed by the signal.
        std::signal(SIGXFSZ, previous_);
    }
    // A copy would restore the saved limit and handler a second time, possibly while another
    // object still depends on the lowered ones.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
    // A constructor cannot return a failure, so the tests assert this before they start the tool.
    // Otherwise a run without a limit would simply succeed and confuse the checks.
    bool ok() const { return ok_; }

  private:
    rlimit saved_{};
    void (*previous_)(int) = SIG_DFL;
    bool ok_ = false;
};

TEST(FlowErrors, AFullDiskStopsTheRunAndLeavesCompleteRecordsOnly) {
    ScratchDir dir;
    // Forty frames, so that the record files outgrow the 3000 bytes allowed below. With fewer, the
    // run could end before it reached the limit.
    const auto frames = moving_sequence(w, h, 40, 0.5, 0.25);
    write_images(dir / "in", ImageKind::pgm, w, h, frames);
    const std::string input = (dir / "in" / "frame-%04d.pgm").string();

    struct stat info {};
    // Only a character device will do: /dev/full fails each write with "no space left", but on a
    // system without it the tool would be asked to create an ordinary file of that name.
    if (::stat("/dev/full", &info) == 0 && S_ISCHR(info.st_mode)) {
        const auto result = run_tool({input, "--csv", "/dev/full"});
        EXPECT_EQ(result.status, 1);
        expect_one_line(result, "/dev/full: cannot be written (No space left on device)");
    }

    // A record file that fills up in the middle of a row.
    {
        // Declared outside the inner block so that it outlives the limit, which is lifted before
        // the checks begin.
        ToolResult result;
        {
            // The limit counts for each file separately, not for the sum, so the CSV and the JSON
            // Lines file may each grow to 3000 bytes.
            FileSizeLimit limit(3000);
            ASSERT_TRUE(limit.ok()) << "the file-size limit cannot be lowered here";
            result = run_tool(
                {input, "--csv", (dir / "out.csv").string(), "--jsonl", (dir / "out.jsonl").string()});
        }
        EXPECT_EQ(result.status, 1);
        expect_one_line(result,
                        "cannot be written (File too large); it holds the complete records written before");
        // Whichever file hits the limit first, both must end cleanly: the one that failed loses
        // its partial row, and the other is closed after a whole record.
        for (const char* name : {"out.csv", "out.jsonl"}) {
            const std::string text = text_of(dir / name);
            // Far more than a header, so records really were kept and the file was not simply
            // emptied on failure.
            EXPECT_GT(text.size(), 1000u) << name;
            EXPECT_LE(text.size(), 3000u) << name;
            // The final newline shows that the last row was not cut: 3000 bytes would rarely fall
            // on the end of a record by chance.
            EXPECT_EQ(text.back(), '\n') << name;
        }
        bool complete = false;
        const Table table = parse_csv(text_of(dir / "out.csv"), &complete);
        EXPECT_TRUE(complete);
        for (std::size_t i = 0; i < table.rows.size(); ++i) {
            // A row broken off and then closed with a newline would pass the check above, but
            // would have fewer fields than the header.
            EXPECT_EQ(table.rows[i].size(), table.header.size());
            EXPECT_EQ(table.rows[i][0], std::to_string(i));
        }
        // Each JSON object carries as many fields as the CSV has columns, so the CSV's header
        // gives the expected number for both formats.
        for (const auto& object : parse_json_lines(text_of(dir / "out.jsonl"))) {
            EXPECT_EQ(object.size(), table.header.size());
        }
    }

    // Pictures and .flo files are whole or absent.
    {
        ToolResult result;
        {
            // A .flo file of 24x16 takes 12 bytes of header and 8 per pixel, 3084 in all. With
            // 2000 allowed, not one of them can be completed.
            FileSizeLimit limit(2000);
            ASSERT_TRUE(limit.ok());
            result = run_tool({input, "--flo", (dir / "flo").string()});
        }
        EXPECT_EQ(result.status, 1);
        // The output threads write several frames at once: any of them may be the first to fail.
        expect_one_line(result, ".flo: cannot be written (File too large)");
        // File names carry six digits, so this prefix with five zeros accepts frames 0 to 9. The
        // failure must come from the start of the run, without fixing which thread loses the race.
        EXPECT_NE(result.err.find((dir / "flo" / "flow-00000").string()), std::string::npos) << result.err;
        // Neither a shortened file nor a temporary may remain, from the thread that reported the
        // error or from those that were writing other frames at that moment.
        EXPECT_EQ(entries_of(dir / "flo"), std::vector<std::string>{});
    }
}

} // namespace
} // namespace dravix::flow::testing
