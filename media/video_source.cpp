// The video source: FFmpeg's demuxers and decoders, frames converted to 8-bit gray.
#include "dravix/media/error.h"
#include "dravix/media/sources.h"
#include "ffmpeg_support.h"
#include "gray_rules.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using detail::av_error_text;

// The deprecated "J" formats are how some decoders (Motion JPEG) still say "full range"; swscale
// wants the plain format and the range stated apart.
AVPixelFormat without_range(AVPixelFormat format) {
    // gray_path also uses this as a test: a result that differs from the argument means a "J"
    // format, hence full range. Other formats come back unchanged.
    switch (format) {
    case AV_PIX_FMT_YUVJ420P:
        return AV_PIX_FMT_YUV420P;
    case AV_PIX_FMT_YUVJ422P:
        return AV_PIX_FMT_YUV422P;
    case AV_PIX_FMT_YUVJ444P:
        return AV_PIX_FMT_YUV444P;
    case AV_PIX_FMT_YUVJ440P:
        return AV_PIX_FMT_YUV440P;
    case AV_PIX_FMT_YUVJ411P:
        return AV_PIX_FMT_YUV411P;
    default:
        return format;
    }
}

// How a decoded format becomes gray: its luma (YUV and gray formats) or its colours (RGB and palette
// formats).
struct GrayPath {
    // When this is set the two fields below stay false, since they describe the luma path.
    bool through_rgb = false;
    // For the luma path: whether the source's samples already span the full range.
    bool full_range = false;
    // Whether the luma is plane 0 with one 8-bit sample a byte, which a table maps directly.
    bool plain_luma = false;
};

// Decides from the pixel format and the frame's range tag how convert() gets its gray. The choice
// of through_rgb rests on the format alone, which prepare_scaler relies on when it decides whether
// a scaler can be used again.
GrayPath gray_path(AVPixelFormat format, AVColorRange range) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    GrayPath path;
    // A format without a descriptor takes the RGB path too, and prepare_scaler then reports it if
    // swscale cannot read it.
    if (desc == nullptr || (desc->flags & (AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_PAL)) != 0) {
        path.through_rgb = true;
        return path;
    }
    // Alpha counts among the components, so it is taken off before asking whether one is left:
    // gray with alpha has 2 - 1 = 1 and counts as gray, while YUV with alpha has 4 - 1 = 3.
    const int alpha = (desc->flags & AV_PIX_FMT_FLAG_ALPHA) != 0 ? 1 : 0;
    const bool gray = desc->nb_components - alpha == 1;
    // Gray video is full range unless it says otherwise; YUV is limited range unless it says otherwise.
    path.full_range =
        gray ? range != AVCOL_RANGE_MPEG : range == AVCOL_RANGE_JPEG || without_range(format) != format;
    // Component 0 is luma in YUV and gray formats. The tests below demand a byte step of 1, no
    // offset, no shift and 8 bits: planar 4:2:0 passes, packed YUYV fails with its step of 2, and
    // 10-bit video fails on depth. What fails goes through swscale.
    const AVComponentDescriptor& luma = desc->comp[0];
    path.plain_luma = (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_HWACCEL)) == 0 &&
                      luma.plane == 0 && luma.step == 1 && luma.offset == 0 && luma.shift == 0 &&
                      luma.depth == 8;
    return path;
}

// Limited-range luma (16 black, 235 white) to full range: round((y - 16) * 255 / 219), clamped.
struct RangeTable {
    std::array<std::uint8_t, 256> values{};
    // Works out all 256 answers once, so that a pixel costs one lookup.
    RangeTable() {
        for (int y = 0; y < 256; ++y) {
            int gray = 0;
            // Values from 235 up are clamped to white, and those of 16 or less keep the 0 set
            // above.
            if (y >= 235) {
                gray = 255;
            } else if (y > 16) {
                // Top and bottom are doubled so that half the divisor, 219, can be added as a
                // whole number to round to nearest. For y = 126 this is (110 * 510 + 219) / 438 =
                // 56319 / 438, which gives 128.
                gray = ((y - 16) * 255 * 2 + 219) / (2 * 219);
            }
            values[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(gray);
        }
    }
};

// Reads one video stream from a file, frame by frame. The constructor opens the file, sets up the
// decoder and decodes the first frame; next() hands that one out and then calls receive() for each
// later frame and convert() to make it gray. One frame, one packet and one scaler are used again
// throughout, so a decoded frame must be converted before the next receive().
class VideoSource final : public FrameSource {
  public:
    // The order matters: the decoder is set up from the streams that open_file finds, and
    // receive() needs the decoder, the frame and the packet. A throw from here releases what was
    // already opened, as the members own it.
    explicit VideoSource(const std::filesystem::path& path) : name_(path.string()) {
        open_file(path);
        open_decoder();
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame_ || !packet_) {
            throw Error(name_ + ": out of memory for the decoder");
        }
        // The first frame is decoded now: its size is the video's, and a video that cannot give one
        // fails the open.
        if (!receive()) {
            throw Error(name_ + ": the video stream holds no frames");
        }
        // Tells next() that frame_ already holds a frame not yet handed out, so the first call
        // must not decode over it.
        pending_ = true;
        width_ = frame_->width;
        height_ = frame_->height;
        // The header's size was checked before decoding, but the decoded frame has the last word.
        // Widening to 64 bits before multiplying keeps a large product from overflowing.
        if (std::int64_t{width_} * height_ > max_frame_pixels || width_ <= 0 || height_ <= 0) {
            throw Error(name_ + ": frame size " + std::to_string(width_) + "x" + std::to_string(height_) +
                        " is outside 1 to " + std::to_string(max_frame_pixels) + " pixels");
        }
    }

    // Fills the caller's frame and returns true, or returns false at the end. A frame that cannot
    // be read, decoded or converted throws.
    bool next(GrayFrame& out) override {
        // Set at the end of the stream and by fail(), so a call after an error returns false and
        // does not go back to the decoder.
        if (finished_) {
            return false;
        }
        if (!pending_ && !receive()) {
            finished_ = true;
            return false;
        }
        pending_ = false;
        // This must come before convert(), which walks the decoded planes by width_ and height_
        // and not by the frame's own size.
        if (frame_->width != width_ || frame_->height != height_) {
            fail("frame " + std::to_string(index_) + " is " + std::to_string(frame_->width) + "x" +
                 std::to_string(frame_->height) + ", but the video began with " + std::to_string(width_) +
                 "x" + std::to_string(height_) + "; a change of frame size is refused");
        }
        convert(out);
        out.width = width_;
        out.height = height_;
        out.index = index_;
        // The timestamp counts units of the stream's time base: 300 in units of 1/1000 is 0.3
        // seconds. A frame without one gets NaN, which compares unequal to everything, so callers
        // must test for it.
        const std::int64_t pts = frame_->best_effort_timestamp;
        out.timestamp = pts == AV_NOPTS_VALUE ? std::numeric_limits<double>::quiet_NaN()
                                              : static_cast<double>(pts) * av_q2d(time_base_);
        out.name = "frame " + std::to_string(index_);
        ++index_;
        // Gives the picture's buffers back as soon as the pixels and the timestamp have been
        // taken, not before.
        av_frame_unref(frame_.get());
        return true;
    }

    std::optional<std::int64_t> frame_count() const override { return frame_count_; }
    std::optional<double> frame_rate() const override { return frame_rate_; }
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    const std::string& description() const override { return name_; }

  private:
    // Marks the source as finished before throwing, so that no later call goes on with a decoder
    // in an unknown state.
    [[noreturn]] void fail(const std::string& what) {
        finished_ = true;
        throw Error(name_ + ": " + what);
    }

    void open_file(const std::filesystem::path& path) {
        // FFmpeg's own messages for a missing file or a folder are vaguer than these.
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            if (errno == ENOENT) {
                fail("does not exist");
            }
            fail(std::string("cannot be opened (") + std::strerror(errno) + ")");
        }
        if (S_ISDIR(info.st_mode)) {
            fail("is a folder, not a video file");
        }
        // The file protocol, and only it: a name is never taken for a URL or another protocol, and
        // a playlist cannot make the demuxer open anything else.
        AVDictionary* options = nullptr;
        av_dict_set(&options, "protocol_whitelist", "file", 0);
        const std::string url = "file:" + path.string();
        AVFormatContext* opened_format = nullptr;
        const int opened = avformat_open_input(&opened_format, url.c_str(), nullptr, &options);
        // Opening leaves the entries it did not use in the dictionary, which stays ours; it is
        // freed before the results are checked because fail() does not return.
        av_dict_free(&options);
        // FFmpeg leaves the pointer null when opening fails, so it can be handed to its owner
        // before the result is looked at.
        format_.reset(opened_format);
        if (opened == AVERROR_INVALIDDATA) {
            fail("is not a media file FFmpeg can read (" + av_error_text(opened) + ")");
        }
        if (opened < 0) {
            fail("cannot be opened (" + av_error_text(opened) + ")");
        }
        // Reads some way into the file to fill in stream details that the header may lack, such as
        // size and frame rate; open_decoder() depends on them.
        const int found = avformat_find_stream_info(format_.get(), nullptr);
        if (found < 0) {
            fail("cannot be read as media (" + av_error_text(found) + ")");
        }
    }

    // Picks the stream, notes its time base, frame count and rate, and opens a decoder for it.
    // Everything set on the codec context has to be in place before avcodec_open2.
    void open_decoder() {
        // The stream FFmpeg would pick, unless it is a cover picture; then the first real video stream.
        const auto is_video = [this](int i) {
            const AVStream* st = format_->streams[i];
            return st->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
                   (st->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0;
        };
        int index = av_find_best_stream(format_.get(), AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
        if (index < 0 || !is_video(index)) {
            index = -1;
            // The loop stops at the first match, since index is then no longer negative.
            for (unsigned i = 0; i < format_->nb_streams && index < 0; ++i) {
                if (is_video(static_cast<int>(i))) {
                    index = static_cast<int>(i);
                }
            }
        }
        if (index < 0) {
            fail("has no video stream");
        }
        stream_index_ = index;
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            // The demuxer may then skip the other streams' packets. receive() still compares the
            // stream index, as it must not feed a foreign packet to this decoder.
            format_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        const AVStream* stream = format_->streams[index];
        const AVCodecParameters* parameters = stream->codecpar;
        time_base_ = stream->time_base;
        // Zero means that the container does not say, so the count stays empty and is not reported
        // as no frames.
        if (stream->nb_frames > 0) {
            frame_count_ = stream->nb_frames;
        }
        // The average rate is preferred, with FFmpeg's base rate as the fallback. If neither is a
        // positive fraction, frame_rate_ stays empty.
        const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                                    ? stream->avg_frame_rate
                                    : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            frame_rate_ = av_q2d(rate);
        }

        // Refuses an oversized video by its header, before a decoder exists. A size of zero
        // passes, because the first decoded frame may still supply it.
        if (std::int64_t{parameters->width} * parameters->height > max_frame_pixels) {
            fail("frame size " + std::to_string(parameters->width) + "x" +
                 std::to_string(parameters->height) + " is above the limit of " +
                 std::to_string(max_frame_pixels) + " pixels");
        }
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (decoder == nullptr) {
            // With no codec id there is no name to give, so the message shows the file's own
            // four-character tag.
            if (parameters->codec_id == AV_CODEC_ID_NONE) {
                char tag[AV_FOURCC_MAX_STRING_SIZE] = {};
                av_fourcc_make_string(tag, parameters->codec_tag);
                fail(std::string("uses a video codec FFmpeg does not know (tag ") + tag + ")");
            }
            fail(std::string("uses the video codec ") + avcodec_get_name(parameters->codec_id) +
                 ", which this FFmpeg cannot decode");
        }
        codec_.reset(avcodec_alloc_context3(decoder));
        if (!codec_) {
            fail("out of memory for the decoder");
        }
        // Copies the stream's size, format and codec headers into the context; many decoders
        // cannot start without those headers.
        const int copied = avcodec_parameters_to_context(codec_.get(), parameters);
        if (copied < 0) {
            fail(std::string("cannot set up the ") + decoder->name + " decoder (" + av_error_text(copied) +
                 ")");
        }
        codec_->pkt_timebase = stream->time_base;
        // The decoder itself refuses pictures above the cap, before it allocates them.
        codec_->max_pixels = max_frame_pixels;
        // FFmpeg's own threads: as many as the machine has, over frames and slices.
        codec_->thread_count = 0;
        // With frame threads the decoder takes in several packets before its first picture comes
        // out, one reason why receive() loops and drains at the end.
        codec_->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        // Damage is reported, not concealed (see open_video).
        codec_->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
        const int opened = avcodec_open2(codec_.get(), decoder, nullptr);
        if (opened < 0) {
            fail(std::string("cannot open the ") + decoder->name + " decoder (" + av_error_text(opened) +
                 ")");
        }
    }

    // The next decoded frame into frame_; false at the end of the stream.
    bool receive() {
        // The decoder is asked first and fed only when it wants more input, because one packet can
        // yield no frame or several.
        for (;;) {
            const int received = avcodec_receive_frame(codec_.get(), frame_.get());
            if (received == 0) {
                return true;
            }
            if (received == AVERROR_EOF) {
                return false;
            }
            if (received != AVERROR(EAGAIN)) {
                fail("frame " + std::to_string(index_) + " cannot be decoded (" + av_error_text(received) +
                     ")");
            }
            // After draining has begun there is nothing left to feed, so a request for more input
            // is the end as well.
            if (draining_) {
                return false;
            }
            const int read = av_read_frame(format_.get(), packet_.get());
            // At the end of the file a null packet tells the decoder that no more will come. The
            // loop then goes on to collect the frames it still holds; returning here would lose
            // the last ones.
            if (read == AVERROR_EOF) {
                draining_ = true;
                avcodec_send_packet(codec_.get(), nullptr);
                continue;
            }
            // A read error other than the end of the file throws, so it is not mistaken for a
            // video that simply ends.
            if (read < 0) {
                fail("frame " + std::to_string(index_) + " cannot be read (" + av_error_text(read) + ")");
            }
            if (packet_->stream_index != stream_index_) {
                // av_read_frame hands over a reference that must be released, even for a packet
                // that is skipped.
                av_packet_unref(packet_.get());
                continue;
            }
            const int sent = avcodec_send_packet(codec_.get(), packet_.get());
            av_packet_unref(packet_.get());
            if (sent < 0 && sent != AVERROR(EAGAIN)) {
                fail("frame " + std::to_string(index_) + " cannot be decoded (" + av_error_text(sent) + ")");
            }
        }
    }

    // frame_ into out.pixels, by gray_path's rule.
    void convert(GrayFrame& out) {
        // The format and range are taken from each frame, not from the header, as they may change
        // within a stream.
        const auto format = static_cast<AVPixelFormat>(frame_->format);
        const GrayPath path = gray_path(format, frame_->color_range);
        const auto width = static_cast<std::size_t>(width_);
        const auto height = static_cast<std::size_t>(height_);
        out.pixels.resize(width * height);
        if (path.plain_luma) {
            // The luma plane as it is, or through the range table: no need for swscale.
            static const RangeTable expand;
            // Rows are stepped by linesize, which may exceed the width because of padding and may
            // be negative for a picture stored bottom up; the signed cast keeps that sign. The
            // output rows are packed with no gap.
            for (std::size_t y = 0; y < height; ++y) {
                const std::uint8_t* row =
                    frame_->data[0] + static_cast<std::ptrdiff_t>(y) * frame_->linesize[0];
                std::uint8_t* gray = out.pixels.data() + y * width;
                if (path.full_range) {
                    std::memcpy(gray, row, width);
                } else {
                    for (std::size_t x = 0; x < width; ++x) {
                        gray[x] = expand.values[row[x]];
                    }
                }
            }
            return;
        }
        // RGB sources are first brought to packed RGB24, and the gray is then worked out below
        // with the project's own weights; the others give up their luma straight away as GRAY8.
        const AVPixelFormat target = path.through_rgb ? AV_PIX_FMT_RGB24 : AV_PIX_FMT_GRAY8;
        prepare_scaler(without_range(format), target, path);
        // swscale writes whole aligned blocks fastest: rows of a multiple of 32 bytes.
        const std::size_t row_bytes = path.through_rgb ? width * 3 : width;
        // Adding 31 and clearing the low five bits rounds up to a multiple of 32: an RGB row of 30
        // pixels has 90 bytes and gets 96, and a gray row of 64 stays 64.
        const std::size_t stride = (row_bytes + 31) & ~std::size_t{31};
        // Gray rows that need no padding are laid out just as out.pixels is, so swscale can write
        // there and the copy is saved.
        const bool direct = !path.through_rgb && stride == row_bytes;
        if (!direct) {
            // Kept between frames, so that frames of equal size do not allocate again. The extra
            // 32 bytes leave room past the last row.
            scratch_.resize(stride * height + 32);
        }
        std::uint8_t* destination = direct ? out.pixels.data() : scratch_.data();
        std::uint8_t* planes[4] = {destination, nullptr, nullptr, nullptr};
        int strides[4] = {static_cast<int>(stride), 0, 0, 0};
        const int rows =
            sws_scale(scaler_.get(), frame_->data, frame_->linesize, 0, height_, planes, strides);
        if (rows != height_) {
            fail("frame " + std::to_string(index_) + " cannot be converted to gray");
        }
        if (direct) {
            return;
        }
        // Takes the padding off each row, and for RGB turns three bytes into one gray value.
        for (std::size_t y = 0; y < height; ++y) {
            const std::uint8_t* row = scratch_.data() + y * stride;
            std::uint8_t* gray = out.pixels.data() + y * width;
            if (path.through_rgb) {
                for (std::size_t x = 0; x < width; ++x) {
                    gray[x] = detail::luma(row[3 * x], row[3 * x + 1], row[3 * x + 2]);
                }
            } else {
                std::memcpy(gray, row, width);
            }
        }
    }

    void prepare_scaler(AVPixelFormat format, AVPixelFormat target, const GrayPath& path) {
        // The size needs no comparison, as next() refuses a change of it, nor does the target,
        // which follows from the format. A change of range alone does need a new scaler, because
        // the range is built into it below.
        if (scaler_ && format == scaler_format_ && path.full_range == scaler_full_range_) {
            return;
        }
        scaler_.reset(sws_getContext(width_,
                                     height_,
                                     format,
                                     width_,
                                     height_,
                                     target,
                                     SWS_BILINEAR | SWS_ACCURATE_RND,
                                     nullptr,
                                     nullptr,
                                     nullptr));
        if (!scaler_) {
            fail("frame " + std::to_string(index_) + " has a pixel format (" +
                 (av_get_pix_fmt_name(format) != nullptr ? av_get_pix_fmt_name(format) : "unknown") +
                 ") that cannot be converted to gray");
        }
        if (!path.through_rgb) {
            // Luma to full range: 16..235 becomes 0..255 for limited-range sources.
            const int* coefficients = sws_getCoefficients(SWS_CS_DEFAULT);
            // The 1 after the second table asks for full-range output. Brightness 0 leaves levels
            // alone, and contrast and saturation are 16.16 fixed point, where 1 << 16 means 1.0.
            sws_setColorspaceDetails(
                scaler_.get(), coefficients, path.full_range ? 1 : 0, coefficients, 1, 0, 1 << 16, 1 << 16);
        }
        // Recorded after the scaler has been set up, so these two describe the scaler now held.
        scaler_format_ = format;
        scaler_full_range_ = path.full_range;
    }

    std::string name_;
    detail::InputPtr format_;
    detail::CodecContextPtr codec_;
    detail::FramePtr frame_;
    detail::PacketPtr packet_;
    detail::ScalePtr scaler_;
    AVPixelFormat scaler_format_ = AV_PIX_FMT_NONE;
    bool scaler_full_range_ = false;
    std::vector<std::uint8_t> scratch_;
    int stream_index_ = -1;
    AVRational time_base_{0, 1};
    // Empty when the container does not give the value; the rate below follows the same rule.
    std::optional<std::int64_t> frame_count_;
    std::optional<double> frame_rate_;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    // The number of the next frame to hand out, counted from 0; the error messages use it to name
    // the frame being worked on.
    std::int64_t index_ = 0;
    bool pending_ = false;
    // Set once the file has been read to its end and the decoder told so; it is not cleared again.
    bool draining_ = false;
    bool finished_ = false;
};

} // namespace

// The returned source has already decoded its first frame, so its size is known; a file that
// cannot deliver one throws here and not at the first next().
std::unique_ptr<FrameSource> open_video(const std::filesystem::path& path) {
    return std::make_unique<VideoSource>(path);
}

} // namespace dravix::media
