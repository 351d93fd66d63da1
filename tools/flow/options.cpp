/*
 * Turns the command line into an Options and writes the help, both from option_table.
 * parse_options looks each option up there and calls the row's apply, which checks that one value
 * and stores it; check_combination then judges the rules between options, once all of them are
 * known and their order no longer matters. Bad input of either kind leaves as a UsageError that
 * names the option or the argument at fault. help_text walks the same rows, whose texts take
 * engine defaults from a fresh Options, so the help follows a changed default.
 */
#include "options.h"

#include "build_features.h"
#include "number_text.h"
#include "setting_values.h"

#include <dravix/flow_engine.h>
#include <dravix/media/frame_source.h>

#include <cctype>
#include <cmath>
#include <filesystem>
#include <iterator>
#include <limits>
#include <string_view>

namespace dravix::flow {
namespace {

// The names of a mode table's rows, as "a, b or c".
template <typename Table>
std::string names_of(const Table& table) {
    std::string names;
    const std::size_t count = std::size(table);
    for (std::size_t i = 0; i < count; ++i) {
        // The test for the first row comes before the one for the last, so a table of one row gets
        // no " or ". Three rows get "", ", " and " or " in turn.
        names += i == 0 ? "" : i + 1 == count ? " or " : ", ";
        names += table[i].name;
    }
    return names;
}

// The modes that run `step`, as "'a', 'b'".
std::string modes_running(Step step) {
    std::string names;
    for (const ComputationModeInfo& info : computation_mode_table) {
        // The same question check_combination asks of the chosen mode, so a mode listed here
        // passes the check that the message is about.
        if (runs(steps_of(info.mode), step)) {
            names += (names.empty() ? "'" : ", '") + std::string(info.name) + "'";
        }
    }
    return names;
}

// `why` completes the sentence "'VALUE' is not ...", so callers pass a phrase such as "a positive
// number". Callers read their optional right after the call without a return, which is sound only
// because this never comes back.
[[noreturn]] void bad_value(const std::string& option, const std::string& value, const std::string& why) {
    throw UsageError(option + ": '" + value + "' is not " + why);
}

// A threshold, the decay or --max-flow: a number the engine's rule for its settings takes.
float setting(SettingKind kind, const std::string& option, const std::string& value) {
    std::optional<double> number = parse_finite(value);
    if (!number) {
        // Text that is no number at all is "not a positive number"; nan and inf are numbers the
        // range refuses in its own words.
        std::string word = value.substr(value[0] == '-' || value[0] == '+' ? 1 : 0);
        // Lower case, so that NaN or INF match as well. tolower is defined only for values of
        // unsigned char (and EOF), hence the cast for bytes above 127.
        for (char& c : word) {
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        if (word != "nan" && word != "inf" && word != "infinity") {
            bad_value(option, value, "a positive number");
        }
        // The sign cut off above is not put back, so "-inf" goes to the check as plus infinity; a
        // refusal still quotes the text as typed.
        number = word == "nan" ? std::numeric_limits<double>::quiet_NaN()
                               : std::numeric_limits<double>::infinity();
    }
    // The range itself is setting_value's to judge: `refused` holds the phrase that ends
    // bad_value's sentence, and without one `value` is what the option stores.
    const SettingValue checked = setting_value(kind, *number);
    if (checked.refused) {
        bad_value(option, value, *checked.refused);
    }
    return checked.value;
}

// Shared by the three --minvalid options and --max-flow, which follow the threshold rule;
// --timesmoothdecay calls setting itself with the decay rule.
float positive_value(const std::string& option, const std::string& value) {
    return setting(SettingKind::threshold, option, value);
}

// The containers the video writer tells from the extension (media/video_writer.cpp).
void check_video_name(const std::string& option, const std::string& value) {
    // Only the part from the last dot counts, so "run.1.MP4" gives ".mp4". A name without an
    // extension is refused below, and so are "-" and a bare ".mp4", which std::filesystem takes
    // for a name without one.
    std::string extension = std::filesystem::path(value).extension().string();
    for (char& c : extension) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    // A container added here must also be one the video writer knows, and the message below
    // repeats the list by hand.
    for (const char* known : {".mp4", ".m4v", ".mov", ".mkv", ".avi"}) {
        if (extension == known) {
            return;
        }
    }
    // The extension is taken from the value again because the copy above is in lower case, and the
    // message should show what was typed.
    throw UsageError(option + " " + value + ": cannot tell the container from the extension '" +
                     std::filesystem::path(value).extension().string() +
                     "' (use .mp4, .m4v, .mov, .mkv or .avi)");
}

// `least` is 0 for --start and 1 for the other callers; the message has words for these two only,
// so another minimum needs its own text.
std::int64_t count_value(const std::string& option, const std::string& value, std::int64_t least) {
    const std::optional<std::int64_t> number = parse_integer(value);
    if (!number || *number < least) {
        bad_value(option, value, least == 0 ? "a whole number of 0 or more" : "a whole number of 1 or more");
    }
    return *number;
}

// Splits at the first x: "640x480" gives 640 and 480, while "640x480x3" leaves "480x3" for the
// height, which is no integer and is refused.
FrameSize size_value(const std::string& option, const std::string& value) {
    const std::size_t x = value.find('x');
    const std::optional<std::int64_t> width = parse_integer(std::string_view(value).substr(0, x));
    // Without an x there is no height. The test is needed because npos + 1 wraps to 0: the height
    // would be read from the whole text, and "640" would pass as 640x640.
    const std::optional<std::int64_t> height =
        x == std::string::npos ? std::nullopt : parse_integer(std::string_view(value).substr(x + 1));
    if (!width || !height || *width <= 0 || *height <= 0) {
        bad_value(option, value, "a frame size WIDTHxHEIGHT of positive whole numbers, such as 640x480");
    }
    // Divides instead of multiplying, as the product of two 64-bit numbers could overflow; the
    // height is known to be positive by now. The rounding down does no harm: with a limit of 100
    // and a height of 30 the quotient is 3, so a width of 3 (90 pixels) passes and 4 (120) is
    // refused.
    if (*width > media::max_frame_pixels / *height) {
        bad_value(
            option, value, "a frame size of at most " + std::to_string(media::max_frame_pixels) + " pixels");
    }
    // Neither side exceeds max_frame_pixels here, since the other is at least 1. The casts
    // therefore lose nothing as long as that limit itself fits in 32 bits.
    return {static_cast<std::int32_t>(*width), static_cast<std::int32_t>(*height)};
}

// One option. A null `value` makes it a flag: parse_options then refuses "=..." and hands apply an
// empty string. `help` and `apply` are plain function pointers, so the lambdas in the table cannot
// capture anything; apply is given the option's name for its error messages.
struct OptionInfo {
    const char* name;
    const char* value;   // what the option takes, for --help; nullptr for a flag
    const char* heading; // starts a group in --help; nullptr to stay in the one above
    std::string (*help)();
    void (*apply)(Options& options, const std::string& name, const std::string& value);
};

// Columns: name, value, group heading, help (with the default), what it sets. --help lists them in
// this order.
const OptionInfo option_table[] = {
    {"--size",
     "WxH",
     "Input",
     [] {
         return std::string(
             "raw 8-bit gray frames of this size, back to back, from INPUT (- is standard input)");
     },
     [](Options& o, const std::string& n, const std::string& v) { o.raw_size = size_value(n, v); }},
    {"--mode",
     "NAME",
     "Engine",
     [] { return "computation mode: " + names_of(computation_mode_table) + " (default all)"; },
     [](Options& o, const std::string& n, const std::string& v) {
         // Only the name is checked here. Whether the mode computes what an output draws has to
         // wait for check_combination, since --flow or the output may come later on the command
         // line.
         const std::optional<ComputationMode> mode = computation_mode_named(v);
         if (!mode) {
             bad_value(n, v, "a computation mode (" + names_of(computation_mode_table) + ")");
         }
         o.mode = *mode;
     }},
    {"--temporal",
     "NAME",
     nullptr,
     [] {
         return "temporal filter: " + names_of(temporal_filter_table) + " (default " +
                std::string(name_of(Options().filter)) + ")";
     },
     [](Options& o, const std::string& n, const std::string& v) {
         const std::optional<TemporalFilter> filter = temporal_filter_named(v);
         if (!filter) {
             bad_value(n, v, "a temporal filter (" + names_of(temporal_filter_table) + ")");
         }
         o.filter = *filter;
     }},
    {"--minvalidtimederiv",
     "X",
     nullptr,
     [] {
         return "smallest valid time derivative (default " + shortest_text(Options().minvalidtimederiv) + ")";
     },
     [](Options& o, const std::string& n, const std::string& v) {
         o.minvalidtimederiv = positive_value(n, v);
     }},
    {"--minvalidgrad",
     "X",
     nullptr,
     [] { return "smallest valid gradient (default " + shortest_text(Options().minvalidgrad) + ")"; },
     [](Options& o, const std::string& n, const std::string& v) { o.minvalidgrad = positive_value(n, v); }},
    {"--minvalidflowmag",
     "X",
     nullptr,
     [] {
         return "smallest valid flow magnitude (default " + shortest_text(Options().minvalidflowmag) + ")";
     },
     [](Options& o, const std::string& n, const std::string& v) {
         o.minvalidflowmag = positive_value(n, v);
     }},
    {"--timesmoothdecay",
     "X",
     nullptr,
     [] {
         return "decay of the recursive filter, between 0 and 1 (default " +
                shortest_text(Options().timesmoothdecay) + ")";
     },
     [](Options& o, const std::string& n, const std::string& v) {
         o.timesmoothdecay = setting(SettingKind::decay, n, v);
     }},
    {"--mask",
     "FILE",
     nullptr,
     [] {
         return std::string(
             "a picture of the frames' size (BMP, PNG, PGM) whose non-zero pixels are the region "
             "every record and picture covers (default: the whole frame)");
     },
     [](Options& o, const std::string&, const std::string& v) { o.mask = v; }},
    {"--start",
     "N",
     "Frames",
     [] { return std::string("first frame to take, counted from 0 (default 0)"); },
     [](Options& o, const std::string& n, const std::string& v) { o.start = count_value(n, v, 0); }},
    {"--frames",
     "N",
     nullptr,
     [] { return std::string("take at most N frames (default: to the end)"); },
     [](Options& o, const std::string& n, const std::string& v) { o.frames = count_value(n, v, 1); }},
    {"--step",
     "N",
     nullptr,
     [] { return std::string("take every Nth frame from the first (default 1)"); },
     [](Options& o, const std::string& n, const std::string& v) { o.step = count_value(n, v, 1); }},
    {"--csv",
     "FILE",
     "Outputs (each only when asked; - is standard output)",
     [] { return std::string("one row per frame: index, timestamp, the statistics the mode allows"); },
     [](Options& o, const std::string&, const std::string& v) { o.csv = v; }},
    {"--jsonl",
     "FILE",
     nullptr,
     [] { return std::string("the same records as JSON lines, one object per frame"); },
     [](Options& o, const std::string&, const std::string& v) { o.jsonl = v; }},
    {"--images",
     "DIR",
     nullptr,
     [] {
         return std::string(
             "per frame flow-N (colour-coded flow), magnitude-N, valid-N; and colour-wheel, the "
             "legend, as PNG or BMP (--image-format)");
     },
     [](Options& o, const std::string&, const std::string& v) { o.images = v; }},
    {"--image-format",
     "NAME",
     nullptr,
     [] {
         return has_ffmpeg ? std::string("png or bmp, the pictures' format (default png)")
                           : std::string("bmp, the pictures' format (this build writes no PNG)");
     },
     [](Options& o, const std::string& n, const std::string& v) {
         // The name must match exactly, so "PNG" is refused. In a build without FFmpeg "png" falls
         // through to the refusal too, whose text then offers bmp alone.
         if (v == "bmp") {
             o.image_format = ImageFormat::bmp;
         } else if (v == "png" && has_ffmpeg) {
             o.image_format = ImageFormat::png;
         } else {
             bad_value(n,
                       v,
                       has_ffmpeg ? "an image format (png or bmp)"
                                  : "an image format this build writes (bmp)");
         }
     }},
    {"--flo",
     "DIR",
     nullptr,
     [] { return std::string("per frame flow-N.flo, the flow (--flow) in the Middlebury format"); },
     [](Options& o, const std::string&, const std::string& v) { o.flo = v; }},
    {"--video",
     "FILE",
     nullptr,
     [] { return std::string("the colour-coded flow as a video (.mp4, .mov, .mkv or .avi)"); },
     [](Options& o, const std::string& n, const std::string& v) {
         // Asked before the file name is looked at, so that nobody is sent to correct an extension
         // in a build that cannot write a video at all.
         if (!has_ffmpeg) {
             throw UsageError(n + ": this build has no FFmpeg libraries to encode a video with");
         }
         check_video_name(n, v);
         o.video = v;
     }},
    {"--flow",
     "NAME",
     nullptr,
     [] {
         return std::string(
             "the flow the pictures, .flo files and video show: normal, the engine's, or dense, "
             "the 2-D flow from the frame taken before, whose mean and affine model the records "
             "gain (default normal)");
     },
     [](Options& o, const std::string& n, const std::string& v) {
         if (v != "normal" && v != "dense") {
             bad_value(n, v, "a flow to show (normal or dense)");
         }
         // The test above lets two texts through, so what is not dense here is normal. A third
         // flow would need both lines changed.
         o.flow = v == "dense" ? FlowChoice::dense : FlowChoice::normal;
     }},
    {"--max-flow",
     "X",
     nullptr,
     [] {
         return std::string("flow drawn at full colour and as white magnitude, in pixels per frame (default: "
                            "each frame's 99th percentile)");
     },
     [](Options& o, const std::string& n, const std::string& v) { o.max_flow = positive_value(n, v); }},
    {"--threads",
     "N",
     nullptr,
     [] {
         return "threads that write pictures, .flo files and the video, several frames at once (default " +
                std::to_string(Options().threads) + ")";
     },
     [](Options& o, const std::string& n, const std::string& v) {
         o.threads = count_value(n, v, 1);
         // count_value knows a lower bound only, so the upper one is tested here. The number is
         // already stored by then, but the exception abandons the whole Options with it.
         if (o.threads > 64) {
             bad_value(n, v, "a number of threads from 1 to 64");
         }
     }},
    {"--engine-threads",
     "N",
     nullptr,
     [] {
         return "threads each frame runs on in the engine, and with --flow dense each pair in the dense "
                "flow, in bands of rows; the same results whatever N (default " +
                std::to_string(Options().engine_threads) + ")";
     },
     [](Options& o, const std::string& n, const std::string& v) {
         o.engine_threads = count_value(n, v, 1);
         // The message spells the limit out as 64, so it has to be kept in step with
         // max_engine_threads.
         if (o.engine_threads > max_engine_threads) {
             bad_value(n, v, "a number of threads from 1 to 64");
         }
     }},
    {"--progress",
     nullptr,
     "Messages",
     [] { return std::string("show the progress line even when standard error is not a terminal"); },
     [](Options& o, const std::string&, const std::string&) { o.progress = ProgressChoice::always; }},
    {"--quiet",
     nullptr,
     nullptr,
     [] { return std::string("no progress line"); },
     [](Options& o, const std::string&, const std::string&) { o.progress = ProgressChoice::never; }},
    {"--help",
     nullptr,
     nullptr,
     [] { return std::string("this text"); },
     [](Options& o, const std::string&, const std::string&) { o.help = true; }},
    {"--version",
     nullptr,
     nullptr,
     [] { return std::string("the version of the tool and its engine"); },
     [](Options& o, const std::string&, const std::string&) { o.version = true; }},
};

// Exact names only: an abbreviation such as "--vers" finds nothing and gives nullptr. The pointer
// leads into the constant table and stays valid for the whole run.
const OptionInfo* option_named(std::string_view name) {
    for (const OptionInfo& info : option_table) {
        if (name == info.name) {
            return &info;
        }
    }
    return nullptr;
}

// The rules that involve more than one option, tested in order, so that the first one broken is
// the one reported. `progress_and_quiet` comes separately because both flags write the same field
// of Options, where only the later one is left to see.
void check_combination(const Options& o, bool progress_and_quiet) {
    if (progress_and_quiet) {
        throw UsageError("--progress and --quiet contradict each other: give one of them");
    }
    if (o.inputs.empty()) {
        throw UsageError("no input: give a video, image files, a frame pattern such as frames/%04d.png, or - "
                         "with --size WxH (see --help)");
    }
    // With a raw size open_input reads inputs.front() and nothing else, so further inputs would be
    // dropped without a word.
    if (o.raw_size && o.inputs.size() != 1) {
        throw UsageError(
            "--size: raw frames come from one stream: give - (standard input) or one file, not " +
            std::to_string(o.inputs.size()) + " inputs");
    }
    // A "-" is refused at whatever place it has among the inputs, even after "--", since it is
    // stored as the same text. A file of that name can be given as ./-.
    if (!o.raw_size) {
        for (const std::string& input : o.inputs) {
            if (input == "-") {
                throw UsageError("-: standard input is read as raw gray frames, whose size --size WxH gives");
            }
        }
    }
    // Either of them alone may take standard output; together their rows and objects would mix in
    // one stream.
    if (o.csv == "-" && o.jsonl == "-") {
        throw UsageError("--csv and --jsonl cannot both write to standard output");
    }
    // What each picture output draws: the normal flow, and for --images its magnitude too.
    struct Needs {
        const char* option;
        // Points into `o`; an empty string there means the output was not asked for, and its row
        // is passed over.
        const std::string* value;
        Step step;
        const char* what;
    };
    // --images has two rows because it needs two steps. The rows are tried in order, so a mode
    // that computes neither is reported for its missing normal flow.
    const Needs needs[] = {
        {"--images", &o.images, Step::flow_components, "normal flow"},
        {"--images", &o.images, Step::flowmagnitude, "flow magnitude"},
        {"--flo", &o.flo, Step::flow_components, "normal flow"},
        {"--video", &o.video, Step::flow_components, "normal flow"},
    };
    if (o.flow == FlowChoice::dense && !o.mask.empty()) {
        throw UsageError("--mask and --flow dense: the dense flow and its records cover the whole frame, "
                         "not a region (give one of them)");
    }
    for (const Needs& n : needs) {
        // The dense flow is the tool's own, whatever the engine's mode computes.
        if (o.flow == FlowChoice::normal && !n.value->empty() && !runs(steps_of(o.mode), n.step)) {
            throw UsageError(std::string(n.option) + ": mode '" + std::string(name_of(o.mode)) +
                             "' computes no " + n.what +
                             " to draw (the modes that do: " + modes_running(n.step) + ")");
        }
    }
}

// --help: descriptions start at this column and lines end before help_width.
constexpr std::size_t help_column = 24;
constexpr std::size_t help_width = 100;

// The words of `text` in lines that fit beside the option column, later lines indented to it.
std::string wrapped(const std::string& text) {
    // The first line gets no indent here: help_text has already filled it up to help_column, which
    // is why `line` starts there and not at 0.
    std::string out;
    std::size_t line = help_column;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find(' ', at);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::size_t length = end - at;
        // `line` is the column reached, indent included, and the 1 is the space before the word.
        // From column 90 a word of 9 letters still fits and fills the line to 100; one of 10 moves
        // to the next. The first word of a line is placed whatever its length, so a word too long
        // for any line is written whole instead of breaking lines forever.
        if (line > help_column && line + 1 + length > help_width) {
            out += "\n" + std::string(help_column, ' ');
            line = help_column;
        } else if (line > help_column) {
            out += ' ';
            ++line;
        }
        out.append(text, at, length);
        line += length;
        // Steps over the space. After the last word this is text.size() + 1, so the loop has to
        // test with < and not with !=.
        at = end + 1;
    }
    return out;
}

} // namespace

Options::Options() : image_format(has_ffmpeg ? ImageFormat::png : ImageFormat::bmp) {
    // The thresholds and the decay come from the engine's own Settings, so that a run without
    // options uses the engine's defaults and no second copy of them is kept here.
    const Settings defaults;
    minvalidtimederiv = defaults.minvalidtimederiv;
    minvalidgrad = defaults.minvalidgrad;
    minvalidflowmag = defaults.minvalidflowmag;
    timesmoothdecay = defaults.timesmoothdecay;
}

// Takes "--name value" and "--name=value". A repeated option overwrites what it set before
// ("--step 2 --step 3" leaves 3), while inputs add up in the order given. The first bad argument
// throws, even after --help, because the loop reads to the end before help is considered.
Options parse_options(const std::vector<std::string>& args) {
    Options options;
    bool progress = false;
    bool quiet = false;
    bool only_inputs = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        // A lone "-" is an input, not an option. This test stands before the one for "--", so once
        // "--" was seen everything is an input: "-- -clip.mp4" opens a file whose name begins with
        // a dash, and a second "--" is a name too.
        if (only_inputs || arg == "-" || arg.empty() || arg[0] != '-') {
            options.inputs.push_back(arg);
            continue;
        }
        if (arg == "--") {
            only_inputs = true;
            continue;
        }
        // The first = ends the name, so "--csv=a=b.csv" writes to "a=b.csv". Without one, npos
        // makes the substr below take the whole argument. "-h" stands for --help only when it is
        // the entire argument.
        const std::size_t equals = arg.find('=');
        const std::string name = arg == "-h" ? "--help" : arg.substr(0, equals);
        const OptionInfo* info = option_named(name);
        if (info == nullptr) {
            throw UsageError("unknown option '" + name + "' (see --help)");
        }
        std::string value;
        if (info->value == nullptr) {
            if (equals != std::string::npos) {
                throw UsageError(name + " takes no value");
            }
        } else if (equals != std::string::npos) {
            value = arg.substr(equals + 1);
        } else if (i + 1 < args.size()) {
            // The next argument is taken whatever it looks like, which lets "--csv -" mean
            // standard output and "--minvalidgrad -1" reach the range check. Advancing i keeps it
            // from being read again as an input or an option.
            value = args[++i];
        } else {
            throw UsageError(name + " needs a value (" + info->value + ")");
        }
        // Catches "--csv=" as well as an empty separate argument. It must not reach apply: an
        // empty path in Options means that the output or mask was not asked for, and the option
        // would be ignored silently.
        if (info->value != nullptr && value.empty()) {
            throw UsageError(name + ": the value is empty (" + info->value + ")");
        }
        // Noted by name as they pass, because `progress` in Options keeps only the last of the
        // two.
        progress = progress || name == "--progress";
        quiet = quiet || name == "--quiet";
        info->apply(options, name, value);
    }
    // Help and version need no input, so the rules between options, which demand one, are left out
    // for them.
    if (options.help || options.version) {
        return options;
    }
    check_combination(options, progress && quiet);
    return options;
}

std::string help_text() {
    // clang-format off
    constexpr const char* inputs_with_ffmpeg =
        "INPUT is a video file (any container and codec FFmpeg decodes), one or more image files (BMP,\n"
        "PNG, PGM) in order, a numbered pattern such as frames/%04d.png, or - (or a file) of raw 8-bit\n"
        "gray frames with --size, as `ffmpeg -i in.mp4 -f rawvideo -pix_fmt gray -` writes them.\n";
    constexpr const char* inputs_without =
        "INPUT is one or more image files (BMP, PGM) in order, a numbered pattern such as\n"
        "frames/%04d.bmp, or - (or a file) of raw 8-bit gray frames with --size. This build has no\n"
        "FFmpeg and no libspng: no video in or out, no PNG.\n";
    // clang-format on
    std::string text =
        "Usage: dravix-flow INPUT... [options]\n"
        "\n"
        "Runs every frame of a video or an image sequence through the Dravix motion engine and writes\n"
        "the normal flow it measures (or with --flow dense the dense 2-D flow): statistics per frame,\n"
        "pictures, .flo files, a video.\n"
        "\n";
    text += has_ffmpeg ? inputs_with_ffmpeg : inputs_without;
    for (const OptionInfo& info : option_table) {
        // The heading sits on the row that opens its group, so when that row is moved or removed
        // the heading has to be handed to the new first row.
        if (info.heading != nullptr) {
            text += std::string("\n") + info.heading + ":\n";
        }
        std::string left =
            std::string("  ") + info.name + (info.value != nullptr ? std::string(" ") + info.value : "");
        // "  --size WxH" has 12 characters and gets 12 spaces. The comparison is strict, so at
        // least one space remains and the unsigned subtraction cannot wrap; a name that reaches
        // column 24 has its description start on the next line.
        left += left.size() < help_column ? std::string(help_column - left.size(), ' ')
                                          : "\n" + std::string(help_column, ' ');
        text += left + wrapped(info.help()) + "\n";
    }
    // These numbers are typed in, not built from the exit_ constants, so a change to those has to
    // be repeated here.
    text += "\n"
            "Exit status: 0 done, 1 a file could not be read or written, 2 a bad command line, 130\n"
            "interrupted (Ctrl-C finishes the frame in hand and completes every output first).\n";
    return text;
}

} // namespace dravix::flow
