// dravix-flow: runs a video or an image sequence through the Dravix engine and writes the motion it
// measures. `dravix-flow --help` tells how.
#include "flow_run.h"
#include "interrupt.h"
#include "message_text.h"
#include "options.h"
#include "output_places.h"

#include <dravix/version.h>
#ifdef DRAVIX_FLOW_FFMPEG
#include <dravix/media/sources.h>
#endif

#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    namespace flow = dravix::flow;
    flow::Options options;
    try {
        options = flow::parse_options(std::vector<std::string>(argv + 1, argv + argc));
        if (!options.help && !options.version) {
            flow::refuse_shared_places(options);
        }
    } catch (const flow::UsageError& e) {
        std::fprintf(stderr, "dravix-flow: %s\n", flow::one_line(e.what()).c_str());
        return flow::exit_usage;
    }
    if (options.help) {
        std::fputs(flow::help_text().c_str(), stdout);
        return flow::exit_success;
    }
    if (options.version) {
        std::printf("dravix-flow %s (engine %s)\n", DRAVIX_VERSION_STRING, dravix::version());
        return flow::exit_success;
    }
#ifdef DRAVIX_FLOW_FFMPEG
    // FFmpeg's own log lines would come before the tool's one line about a bad file, and its
    // information lines (an encoder's statistics) would bury the progress line; the media library's
    // errors carry FFmpeg's reason.
    dravix::media::show_ffmpeg_messages(false);
#endif
    flow::watch_for_interrupts();
    return flow::run_flow(options);
}
