// Small pieces shared by the video reader and writer: owners for FFmpeg's objects, and its error
// codes as text.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>

namespace dravix::media::detail {

// FFmpeg's description of an error code ("Invalid data found when processing input").
std::string av_error_text(int code);

struct CodecContextFree {
    void operator()(AVCodecContext* ctx) const { avcodec_free_context(&ctx); }
};
struct FrameFree {
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct PacketFree {
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct ScaleFree {
    void operator()(SwsContext* ctx) const { sws_freeContext(ctx); }
};

struct InputClose {
    void operator()(AVFormatContext* ctx) const { avformat_close_input(&ctx); }
};

using InputPtr = std::unique_ptr<AVFormatContext, InputClose>;
using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextFree>;
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;
using PacketPtr = std::unique_ptr<AVPacket, PacketFree>;
using ScalePtr = std::unique_ptr<SwsContext, ScaleFree>;

} // namespace dravix::media::detail
