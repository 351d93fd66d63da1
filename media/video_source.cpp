// The video source: FFmpeg's demuxers and decoders, frames converted to 8-bit gray.
#include "dravix/media/error.h"
#include "dravix/media/sources.h"
#include "demuxer_complaints.h"
#include "ffmpeg_support.h"
#include "gray_conversion.h"

#include <sys/stat.h>

#include <cmath>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace dravix::media {
namespace {

using detail::av_error_text;

class VideoSource final : public FrameSource {
  public:
    explicit VideoSource(const std::filesystem::path& path) : name_(path.string()) {
        open_file(path);
        open_decoder();
        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        held_.reset(av_packet_alloc());
        if (!frame_ || !packet_ || !held_) {
            throw Error(name_ + ": out of memory for the decoder");
        }
        // The first frame is decoded now: its size is the video's, and a video that cannot give one
        // fails the open.
        if (!receive()) {
            throw Error(name_ + ": the video stream holds no frames");
        }
        pending_ = true;
        width_ = frame_->width;
        height_ = frame_->height;
        if (std::int64_t{width_} * height_ > max_frame_pixels || width_ <= 0 || height_ <= 0) {
            throw Error(name_ + ": frame size " + std::to_string(width_) + "x" + std::to_string(height_) +
                        " is outside 1 to " + std::to_string(max_frame_pixels) + " pixels");
        }
    }

    bool next(GrayFrame& out) override {
        if (finished_) {
            return false;
        }
        if (!pending_ && !receive()) {
            finished_ = true;
            return false;
        }
        pending_ = false;
        if (frame_->width != width_ || frame_->height != height_) {
            fail("frame " + std::to_string(index_) + " is " + std::to_string(frame_->width) + "x" +
                 std::to_string(frame_->height) + ", but the video began with " + std::to_string(width_) +
                 "x" + std::to_string(height_) + "; a change of frame size is refused");
        }
        const std::string unconverted = gray_.convert(*frame_, width_, height_, out.pixels);
        if (!unconverted.empty()) {
            fail("frame " + std::to_string(index_) + " " + unconverted);
        }
        out.width = width_;
        out.height = height_;
        out.index = index_;
        const std::int64_t pts = frame_->best_effort_timestamp;
        out.timestamp = pts == AV_NOPTS_VALUE ? std::numeric_limits<double>::quiet_NaN() : seconds(pts);
        out.name = "frame " + std::to_string(index_);
        ++index_;
        av_frame_unref(frame_.get());
        return true;
    }

    std::optional<std::int64_t> frame_count() const override { return frame_count_; }
    std::optional<double> frame_rate() const override { return frame_rate_; }
    std::int32_t width() const override { return width_; }
    std::int32_t height() const override { return height_; }
    const std::string& description() const override { return name_; }

  private:
    // pts * num / den divided once, so that 567 in milliseconds is 0.567 and not 567 * 0.001.
    double seconds(std::int64_t pts) const {
        const std::int64_t limit = std::int64_t{1} << 53;
        if (time_base_.den > 0 && std::llabs(pts) < limit / (std::llabs(time_base_.num) + 1)) {
            return static_cast<double>(pts * time_base_.num) / static_cast<double>(time_base_.den);
        }
        return static_cast<double>(pts) * av_q2d(time_base_);
    }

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
        AVFormatContext* opened_format = avformat_alloc_context();
        if (opened_format == nullptr) {
            av_dict_free(&options);
            fail("out of memory for the demuxer");
        }
        complaints_.emplace(opened_format);
        const int opened = avformat_open_input(&opened_format, url.c_str(), nullptr, &options);
        av_dict_free(&options);
        format_.reset(opened_format);
        if (opened == AVERROR_INVALIDDATA) {
            fail("is not a media file FFmpeg can read (" + av_error_text(opened) + ")");
        }
        if (opened < 0) {
            fail("cannot be opened (" + av_error_text(opened) + ")");
        }
        complaints_->also(format_->pb);
        refuse_oversized_streams();
        // The probing decoders refuse pictures above the cap too, before they allocate them.
        std::vector<AVDictionary*> probing(format_->nb_streams, nullptr);
        for (AVDictionary*& stream_options : probing) {
            av_dict_set_int(&stream_options, "max_pixels", max_frame_pixels, 0);
        }
        const int found = avformat_find_stream_info(format_.get(), probing.data());
        for (AVDictionary*& stream_options : probing) {
            av_dict_free(&stream_options);
        }
        probing_complaint_ = complaints_->first();
        if (found < 0) {
            fail("cannot be read as media (" + av_error_text(found) + ")");
        }
    }

    // A size the container states is refused before any picture of it is decoded.
    void refuse_oversized_streams() {
        for (unsigned i = 0; i < format_->nb_streams; ++i) {
            const AVStream* stream = format_->streams[i];
            const AVCodecParameters* parameters = stream->codecpar;
            // A cover picture is never read; its size does not matter.
            if (parameters->codec_type == AVMEDIA_TYPE_VIDEO &&
                (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0 &&
                std::int64_t{parameters->width} * parameters->height > max_frame_pixels) {
                fail("frame size " + std::to_string(parameters->width) + "x" +
                     std::to_string(parameters->height) + " is above the limit of " +
                     std::to_string(max_frame_pixels) + " pixels");
            }
        }
    }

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
            format_->streams[i]->discard = static_cast<int>(i) == index ? AVDISCARD_DEFAULT : AVDISCARD_ALL;
        }
        const AVStream* stream = format_->streams[index];
        const AVCodecParameters* parameters = stream->codecpar;
        time_base_ = stream->time_base;
        const AVRational rate = stream->avg_frame_rate.num > 0 && stream->avg_frame_rate.den > 0
                                    ? stream->avg_frame_rate
                                    : stream->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            frame_rate_ = av_q2d(rate);
        }
        if (stream->nb_frames > 0) {
            frame_count_ = stream->nb_frames;
            stated_count_ = stream->nb_frames;
        } else {
            frame_count_ = count_from_duration(*stream);
        }

        if (std::int64_t{parameters->width} * parameters->height > max_frame_pixels) {
            fail("frame size " + std::to_string(parameters->width) + "x" +
                 std::to_string(parameters->height) + " is above the limit of " +
                 std::to_string(max_frame_pixels) + " pixels");
        }
        const AVCodec* decoder = avcodec_find_decoder(parameters->codec_id);
        if (decoder == nullptr) {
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
        const int copied = avcodec_parameters_to_context(codec_.get(), parameters);
        if (copied < 0) {
            fail(std::string("cannot set up the ") + decoder->name + " decoder (" + av_error_text(copied) +
                 ")");
        }
        codec_->pkt_timebase = stream->time_base;
        // The decoder itself refuses pictures above the cap, before it allocates them.
        codec_->max_pixels = max_frame_pixels;
        // FFmpeg's own threads, as many as the machine has, over slices only: with frame threads a
        // damaged frame that the decoder refuses (AV_EF_EXPLODE) ends the process in an assertion
        // of FFmpeg's (seen with its mpeg4 decoder), where slice threads report it as invalid data.
        codec_->thread_count = 0;
        codec_->thread_type = FF_THREAD_SLICE;
        // Damage is reported, not concealed (see open_video).
        codec_->err_recognition |= AV_EF_CRCCHECK | AV_EF_EXPLODE;
        const int opened = avcodec_open2(codec_.get(), decoder, nullptr);
        if (opened < 0) {
            fail(std::string("cannot open the ") + decoder->name + " decoder (" + av_error_text(opened) +
                 ")");
        }
    }

    // The length the container states as a duration, in frames, for a stream of constant rate: what
    // Matroska and WebM give instead of a count.
    std::optional<std::int64_t> count_from_duration(const AVStream& stream) const {
        const AVRational rate = stream.avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0 || av_cmp_q(rate, stream.r_frame_rate) != 0) {
            return std::nullopt;
        }
        // The stream's own duration, else the file's (Matroska states only that one); from the
        // header, not estimated from the bit rate.
        double seconds = 0.0;
        if (stream.duration > 0 && stream.duration != AV_NOPTS_VALUE) {
            seconds = static_cast<double>(stream.duration) * av_q2d(stream.time_base);
        } else if (format_->duration > 0 && format_->duration != AV_NOPTS_VALUE &&
                   format_->duration_estimation_method != AVFMT_DURATION_FROM_BITRATE) {
            seconds = static_cast<double>(format_->duration) / AV_TIME_BASE;
        }
        const double frames = seconds * av_q2d(rate);
        if (!(frames >= 1.0 && frames < 1e15)) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(std::llround(frames));
    }

    // Damage the demuxer found (a complaint it logged, a packet it marked corrupt, fewer packets
    // than the container states): the frames already sent are decoded, then the source fails.
    void note_damage(std::string what) {
        if (damage_.empty()) {
            damage_ = std::move(what);
        }
        draining_ = true;
        avcodec_send_packet(codec_.get(), nullptr);
    }

    // One packet of the video stream to the decoder, and unreferenced.
    void send(AVPacket& packet) {
        ++packets_;
        const int sent = avcodec_send_packet(codec_.get(), &packet);
        av_packet_unref(&packet);
        if (sent < 0 && sent != AVERROR(EAGAIN)) {
            fail("frame " + std::to_string(index_) + " cannot be decoded (" + av_error_text(sent) + ")");
        }
    }

    // The next decoded frame into frame_; false at the end of the stream.
    bool receive() {
        for (;;) {
            const int received = avcodec_receive_frame(codec_.get(), frame_.get());
            if (received == 0) {
                return true;
            }
            if (received == AVERROR_EOF) {
                if (!damage_.empty()) {
                    fail("frame " + std::to_string(index_) + " cannot be read (" + damage_ + ")");
                }
                return false;
            }
            if (received != AVERROR(EAGAIN)) {
                fail("frame " + std::to_string(index_) + " cannot be decoded (" + av_error_text(received) +
                     ")");
            }
            if (draining_) {
                if (!damage_.empty()) {
                    fail("frame " + std::to_string(index_) + " cannot be read (" + damage_ + ")");
                }
                return false;
            }
            const int read = av_read_frame(format_.get(), packet_.get());
            // A complaint made while the streams were probed concerns packets read ahead then: it
            // counts once they are used up.
            if (const std::string complaint = complaints_->first();
                !complaint.empty() && (read == AVERROR_EOF || complaint != probing_complaint_)) {
                av_packet_unref(packet_.get());
                note_damage(complaint);
                continue;
            }
            if (read == AVERROR_EOF) {
                if (held_->size > 0) {
                    av_packet_unref(held_.get());
                    note_damage("the file ends inside the frame's packet");
                } else if (stated_count_ && packets_ < *stated_count_) {
                    note_damage("the file ends after " + std::to_string(packets_) + " of the " +
                                std::to_string(*stated_count_) + " frames its container states");
                } else {
                    draining_ = true;
                    avcodec_send_packet(codec_.get(), nullptr);
                }
                continue;
            }
            if (read < 0) {
                fail("frame " + std::to_string(index_) + " cannot be read (" + av_error_text(read) + ")");
            }
            if (packet_->stream_index != stream_index_) {
                av_packet_unref(packet_.get());
                continue;
            }
            // A packet the demuxer marks corrupt is damage when it is the last, cut short by the
            // file's end; within the stream (a transport stream's discontinuity) the decoder judges it.
            if (held_->size > 0) {
                send(*held_);
            }
            if ((packet_->flags & AV_PKT_FLAG_CORRUPT) != 0) {
                av_packet_move_ref(held_.get(), packet_.get());
                continue;
            }
            send(*packet_);
        }
    }

    std::string name_;
    // Before format_, so that it outlives the demuxer's last words.
    std::optional<detail::DemuxerComplaints> complaints_;
    detail::InputPtr format_;
    detail::CodecContextPtr codec_;
    detail::FramePtr frame_;
    detail::PacketPtr packet_;
    detail::PacketPtr held_; // a corrupt packet, until the next shows it was not the last
    detail::GrayConverter gray_;
    int stream_index_ = -1;
    AVRational time_base_{0, 1};
    std::optional<std::int64_t> frame_count_;
    std::optional<std::int64_t> stated_count_;
    std::int64_t packets_ = 0;
    std::string damage_;
    std::string probing_complaint_;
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
