/*
 * Encodes RGB frames into a video file, with the container taken from the path's extension and the
 * encoder from the caller or a table of preferences. The constructor checks its arguments, then
 * runs four steps whose order matters: muxer, encoder with its stream, conversion, and last the
 * output file with its header. Each frame is converted, encoded and drained to the muxer, which
 * writes through callbacks into an output file object. finish() flushes the encoder, writes the
 * trailer and commits the file. A failure while encoding or writing makes the writer refuse
 * further frames and finish().
 */
#include "dravix/media/video_writer.h"

#include "dravix/media/error.h"
#include "dravix/media/frame_source.h"
#include "ffmpeg_support.h"
#include "output_file.h"

extern "C" {
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

namespace dravix::media {
namespace {

using detail::av_error_text;

// The containers, by extension, with their encoders in order of preference (video_writer.h says why).
struct Container {
    const char* extension;
    const char* muxer;
    // In order of preference; a null entry means there is no second choice.
    std::array<const char*, 2> encoders;
};
constexpr std::array<Container, 5> containers = {{
    // extension muxer       encoders, first available wins
    {".mp4", "mp4", {"libx264", "mpeg4"}},
    {".m4v", "mp4", {"libx264", "mpeg4"}},
    {".mov", "mov", {"libx264", "mpeg4"}},
    {".mkv", "matroska", {"ffv1", nullptr}},
    {".avi", "avi", {"mpeg4", nullptr}},
}};

// Compares the extension in lower case, so "CLIP.MP4" finds ".mp4". The result points into the
// static table and needs no freeing; it is null for an unknown or absent extension.
const Container* container_for(const std::filesystem::path& path) {
    std::string extension = path.extension().string();
    // The lambda takes an unsigned char because std::tolower is undefined for the negative values
    // a plain char can have.
    std::transform(extension.begin(), extension.end(), extension.begin(), [](unsigned char c) {
        return static_cast<char>(std::tolower(c));
    });
    for (const Container& c : containers) {
        if (extension == c.extension) {
            return &c;
        }
    }
    return nullptr;
}

// The list ends at AV_PIX_FMT_NONE; a null list counts as empty.
bool lists(const AVPixelFormat* formats, AVPixelFormat wanted) {
    for (; formats != nullptr && *formats != AV_PIX_FMT_NONE; ++formats) {
        if (*formats == wanted) {
            return true;
        }
    }
    return false;
}

// Lossless-only codecs get the format that loses least of RGB; others 4:2:0 where the size allows it
// (both sides even), else 4:4:4, else whatever loses least.
AVPixelFormat pixel_format_for(const AVCodec* encoder, std::int32_t width, std::int32_t height) {
    const AVPixelFormat* formats = encoder->pix_fmts;
    const AVCodecDescriptor* descriptor = avcodec_descriptor_get(encoder->id);
    // Both flags are needed: H.264 has a lossless mode but is also marked lossy, so it takes the
    // 4:2:0 route, while FFV1 is marked lossless alone.
    const bool lossless_only = descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) != 0 &&
                               (descriptor->props & AV_CODEC_PROP_LOSSY) == 0;
    if (formats == nullptr) {
        return AV_PIX_FMT_YUV420P;
    }
    if (!lossless_only) {
        // 4:2:0 keeps one chroma sample for each 2x2 block, hence the even sides. A 641x480 video
        // fails this test and gets 4:4:4 if the encoder lists it.
        if (lists(formats, AV_PIX_FMT_YUV420P) && width % 2 == 0 && height % 2 == 0) {
            return AV_PIX_FMT_YUV420P;
        }
        if (lists(formats, AV_PIX_FMT_YUV444P)) {
            return AV_PIX_FMT_YUV444P;
        }
    }
    int loss = 0;
    return avcodec_find_best_pix_fmt_of_list(formats, AV_PIX_FMT_RGB24, 0, &loss);
}

bool is_rgb_format(AVPixelFormat format) {
    const AVPixFmtDescriptor* desc = av_pix_fmt_desc_get(format);
    return desc != nullptr && (desc->flags & AV_PIX_FMT_FLAG_RGB) != 0;
}

// FFmpeg 7 made the buffer of a write callback const.
#if LIBAVFORMAT_VERSION_MAJOR >= 61
using WriteBuffer = const std::uint8_t*;
#else
using WriteBuffer = std::uint8_t*;
#endif

// Called from FFmpeg's C code, so a failure goes back as a negative error code. EIO stands in when
// the file has recorded no error number of its own.
int write_packet(void* opaque, WriteBuffer data, int size) {
    auto* file = static_cast<detail::OutputFile*>(opaque);
    if (size < 0 || !file->try_write(data, static_cast<std::size_t>(size))) {
        return AVERROR(file->write_error() != 0 ? file->write_error() : EIO);
    }
    return size;
}

std::int64_t seek_packet(void* opaque, std::int64_t offset, int whence) {
    auto* file = static_cast<detail::OutputFile*>(opaque);
    // With AVSEEK_SIZE FFmpeg asks for the file's size and expects no seek.
    if ((whence & AVSEEK_SIZE) != 0) {
        return file->size();
    }
    // AVSEEK_FORCE is a hint mixed into whence; without it the plain SEEK_SET, SEEK_CUR or
    // SEEK_END remains.
    const std::int64_t position = file->try_seek(offset, whence & ~AVSEEK_FORCE);
    return position < 0 ? AVERROR(ESPIPE) : position;
}

// Frees the context and its streams but not its pb, which State::io owns.
struct MuxerFree {
    void operator()(AVFormatContext* ctx) const { avformat_free_context(ctx); }
};
struct IoFree {
    void operator()(AVIOContext* io) const {
        // avio_context_free leaves the buffer alone, so it goes first. It is taken from the
        // context, not from the pointer first allocated, because FFmpeg may have replaced it.
        av_freep(&io->buffer);
        avio_context_free(&io);
    }
};

constexpr int io_buffer_bytes = 1 << 16;

// The encoder asked for by name, else the container's first that this FFmpeg has.
const AVCodec* choose_encoder(const Container& container, const std::string& codec, const std::string& name) {
    const AVCodec* encoder = nullptr;
    // An encoder asked for by name has no fallback. It need not be in the container's table
    // either; open_muxer checks that the container can hold it.
    if (!codec.empty()) {
        encoder = avcodec_find_encoder_by_name(codec.c_str());
        if (encoder == nullptr || encoder->type != AVMEDIA_TYPE_VIDEO) {
            throw Error(name + ": this FFmpeg has no video encoder named '" + codec + "'");
        }
        return encoder;
    }
    for (const char* candidate : container.encoders) {
        if (encoder == nullptr && candidate != nullptr) {
            encoder = avcodec_find_encoder_by_name(candidate);
        }
    }
    if (encoder == nullptr) {
        throw Error(name + ": this FFmpeg has none of the encoders used for " + container.extension +
                    " files");
    }
    return encoder;
}

} // namespace

// What the constructor's steps, write_rgb and finish share. It lives on the heap, so the file
// pointer given to the I/O callbacks stays valid when the writer is moved.
struct VideoWriter::State {
    std::string name;
    std::int32_t width = 0;
    std::int32_t height = 0;
    // The chosen encoder's own name; open_encoder picks the quality settings by it.
    std::string codec_name;
    // Declared before the muxer, so that the muxer and its I/O go first and the file (with its
    // temporary, when unfinished) last.
    std::unique_ptr<detail::OutputFile> file;
    std::unique_ptr<AVIOContext, IoFree> io;
    std::unique_ptr<AVFormatContext, MuxerFree> muxer;
    detail::CodecContextPtr encoder;
    // Owned by the muxer, and dangling once the muxer is reset.
    AVStream* stream = nullptr;
    detail::FramePtr frame;
    detail::PacketPtr packet;
    detail::ScalePtr scaler;
    // Frames the encoder has accepted, which is also the number and timestamp of the next frame.
    std::int64_t written = 0;
    bool failed = false;
    bool finished = false;

    // Ends the writer and throws. Before open_output there is no file, so the error is thrown
    // here; afterwards the file object raises it. FFmpeg's text for the code is added unless the
    // file has recorded a write error itself.
    [[noreturn]] void fail(const std::string& what, int code) {
        failed = true;
        // The muxer goes before the file: it may hold buffered bytes, and its I/O points at the file.
        muxer.reset();
        io.reset();
        if (file == nullptr) {
            throw Error(name + ": " + what + " (" + av_error_text(code) + ")");
        }
        if (file->write_error() != 0) {
            file->fail(what);
        }
        file->fail(what + " (" + av_error_text(code) + ")");
    }

    void check_usable(const char* action) const {
        if (failed || finished) {
            throw Error(name + ": cannot " + action + (failed ? " after a failure" : " after finish()"));
        }
    }

    // The muxer for the container, checked to hold the encoder's video.
    void open_muxer(const Container& container, const AVCodec* chosen);
    // The encoder set for the frames' size and rate (and each codec's quality), opened, and the
    // stream it feeds.
    void open_encoder(const AVCodec* chosen, double frame_rate);
    // The frame the encoder takes and the conversion of RGB into its format.
    void prepare_conversion();
    // The temporary file, the muxer's I/O through it, and the file's header.
    void open_output(const std::filesystem::path& path);

    // Hands every packet the encoder has ready to the muxer.
    void drain() {
        // One frame in may give no packet or several, as encoders can hold frames back. EAGAIN
        // means the encoder wants more input, EOF that a flush is complete.
        for (;;) {
            const int received = avcodec_receive_packet(encoder.get(), packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF) {
                return;
            }
            if (received < 0) {
                fail("frame " + std::to_string(written) + " cannot be encoded", received);
            }
            // The encoder counts in frames, but the muxer may have chosen another time base when
            // the header was written. At 25 frames per second, timestamp 3 in units of 1/25
            // becomes 120 in Matroska's 1/1000.
            av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
            packet->stream_index = stream->index;
            // Takes over the packet's data and leaves the packet blank, ready for the next round.
            const int muxed = av_interleaved_write_frame(muxer.get(), packet.get());
            if (muxed < 0) {
                fail("cannot be written", muxed);
            }
        }
    }
};

// The steps of the constructor, in order.

void VideoWriter::State::open_muxer(const Container& container, const AVCodec* chosen) {
    AVFormatContext* opened = nullptr;
    const int allocated = avformat_alloc_output_context2(&opened, nullptr, container.muxer, nullptr);
    // Handed over before the check, so that every way out frees it.
    muxer.reset(opened);
    if (allocated < 0 || opened == nullptr) {
        fail(std::string("cannot set up the ") + container.muxer + " muxer", allocated);
    }
    // Zero is a definite no. A negative answer means the muxer cannot tell, and is let through.
    if (avformat_query_codec(opened->oformat, chosen->id, FF_COMPLIANCE_NORMAL) == 0) {
        throw Error(name + ": a " + container.extension + " file cannot hold " + codec_name + " video");
    }
}

void VideoWriter::State::open_encoder(const AVCodec* chosen, double frame_rate) {
    encoder.reset(avcodec_alloc_context3(chosen));
    frame.reset(av_frame_alloc());
    packet.reset(av_packet_alloc());
    if (!encoder || !frame || !packet) {
        throw Error(name + ": out of memory for the encoder");
    }
    AVCodecContext* enc = encoder.get();
    // The nearest fraction with both parts at most 100000: 29.97 becomes 2997/100. Its inverse,
    // 100/2997 of a second, is the time base, so a frame's timestamp is simply its number.
    const AVRational rate = av_d2q(frame_rate, 100000);
    enc->width = width;
    enc->height = height;
    enc->framerate = rate;
    enc->time_base = av_inv_q(rate);
    enc->pix_fmt = pixel_format_for(chosen, width, height);
    enc->thread_count = 0;
    const bool rgb = is_rgb_format(enc->pix_fmt);
    // These tags must agree with the conversion set up in prepare_conversion, or players show
    // shifted colours. RGB formats have no YUV matrix to state.
    if (!rgb) {
        enc->colorspace = AVCOL_SPC_SMPTE170M;
        enc->color_range = AVCOL_RANGE_MPEG;
    }
    // Containers such as MP4 keep the codec's headers once, in the file's header, rather than in
    // the stream. The encoder has to know this before it is opened.
    if ((muxer->oformat->flags & AVFMT_GLOBALHEADER) != 0) {
        enc->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    }
    if (codec_name == "libx264") {
        // Constant quality rather than a bit rate; lower values mean better quality and larger
        // files.
        av_opt_set(enc->priv_data, "crf", "18", 0);
    } else if (codec_name == "mpeg4") {
        // A fixed quantizer of 3, given in FFmpeg's lambda units; without the flag global_quality
        // would not be used this way.
        enc->flags |= AV_CODEC_FLAG_QSCALE;
        enc->global_quality = FF_QP2LAMBDA * 3;
    } else if (codec_name == "ffv1") {
        // Version 3: slices, each checked by a CRC, encoded and decoded in parallel.
        enc->level = 3;
    }
    const int opened = avcodec_open2(enc, chosen, nullptr);
    if (opened < 0) {
        throw Error(name + ": cannot open the " + codec_name + " encoder (" + av_error_text(opened) + ")");
    }
    stream = avformat_new_stream(muxer.get(), nullptr);
    if (stream == nullptr) {
        throw Error(name + ": out of memory for the video stream");
    }
    // Copied after the encoder is opened, because opening it fills in the codec headers the
    // container needs.
    const int described = avcodec_parameters_from_context(stream->codecpar, enc);
    if (described < 0) {
        throw Error(name + ": cannot describe the video stream (" + av_error_text(described) + ")");
    }
    // Only a wish: avformat_write_header may replace it, which is why drain rescales.
    stream->time_base = enc->time_base;
    stream->avg_frame_rate = rate;
}

void VideoWriter::State::prepare_conversion() {
    AVCodecContext* enc = encoder.get();
    const bool rgb = is_rgb_format(enc->pix_fmt);
    frame->format = enc->pix_fmt;
    frame->width = width;
    frame->height = height;
    // Allocates from the format and size set just above, so those must come first.
    const int buffered = av_frame_get_buffer(frame.get(), 0);
    if (buffered < 0) {
        throw Error(name + ": out of memory for a frame (" + av_error_text(buffered) + ")");
    }
    // Input and output have the same size, so the filter matters only where chroma is reduced.
    scaler.reset(sws_getContext(width,
                                height,
                                AV_PIX_FMT_RGB24,
                                width,
                                height,
                                enc->pix_fmt,
                                SWS_BICUBIC | SWS_ACCURATE_RND | SWS_FULL_CHR_H_INT,
                                nullptr,
                                nullptr,
                                nullptr));
    if (!scaler) {
        throw Error(name + ": cannot convert RGB to " + av_get_pix_fmt_name(enc->pix_fmt));
    }
    if (!rgb) {
        // Full-range RGB in, limited-range BT.601 YUV out, as the stream is tagged.
        const int* bt601 = sws_getCoefficients(SWS_CS_ITU601);
        // White (255, 255, 255) becomes luma 235 and black 16. Brightness 0 and 1 << 16, which is
        // 1.0 in fixed point, for contrast and saturation change nothing else.
        sws_setColorspaceDetails(scaler.get(), bt601, 1, bt601, 0, 0, 1 << 16, 1 << 16);
    }
}

void VideoWriter::State::open_output(const std::filesystem::path& path) {
    // The muxer writes through the temporary file, by callbacks that check every write.
    file = std::make_unique<detail::OutputFile>(path);
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(io_buffer_bytes));
    if (buffer == nullptr) {
        fail("out of memory for output", AVERROR(ENOMEM));
    }
    // On success the context owns the buffer; on failure it is still ours to free. The 1 opens it
    // for writing, so there is no read callback.
    io.reset(avio_alloc_context(buffer, io_buffer_bytes, 1, file.get(), nullptr, write_packet, seek_packet));
    if (!io) {
        av_free(buffer);
        fail("out of memory for output", AVERROR(ENOMEM));
    }
    // A seek by zero from the current position tests whether the output can seek at all. Muxers
    // use this to decide whether they can go back and fill in sizes.
    io->seekable = file->try_seek(0, SEEK_CUR) >= 0 ? AVIO_SEEKABLE_NORMAL : 0;
    muxer->pb = io.get();
    // Tells FFmpeg that pb is the caller's, not its own to close.
    muxer->flags |= AVFMT_FLAG_CUSTOM_IO;
    const int header = avformat_write_header(muxer.get(), nullptr);
    if (header < 0) {
        fail("cannot start the video file", header);
    }
}

// Every argument, the encoder and the conversion are settled before open_output, so a refused
// setting creates no output file.
VideoWriter::VideoWriter(const std::filesystem::path& path,
                         std::int32_t width,
                         std::int32_t height,
                         double frame_rate,
                         const std::string& codec)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.name = path.string();
    s.width = width;
    s.height = height;
    // The product is taken in 64 bits: 65536x65536 would overflow 32.
    if (width <= 0 || height <= 0 || std::int64_t{width} * height > max_frame_pixels) {
        throw Error(s.name + ": cannot write " + std::to_string(width) + "x" + std::to_string(height) +
                    " video (each side positive, at most " + std::to_string(max_frame_pixels) + " pixels)");
    }
    // Written as a negation so that NaN, which fails every comparison, is refused too.
    if (!(frame_rate > 0.0 && frame_rate <= 1000.0)) {
        throw Error(s.name + ": the frame rate must be above 0 and at most 1000 frames per second, not " +
                    std::to_string(frame_rate));
    }
    const Container* container = container_for(path);
    if (container == nullptr) {
        throw Error(s.name + ": cannot tell the container from the extension '" + path.extension().string() +
                    "' (use .mp4, .m4v, .mov, .mkv or .avi)");
    }
    const AVCodec* encoder = choose_encoder(*container, codec, s.name);
    s.codec_name = encoder->name;
    s.open_muxer(*container, encoder);
    s.open_encoder(encoder, frame_rate);
    s.prepare_conversion();
    s.open_output(path);
}

// Defaulted here, where State is complete. Destroying a writer without finish() writes no trailer
// and commits nothing.
VideoWriter::~VideoWriter() = default;
VideoWriter::VideoWriter(VideoWriter&&) noexcept = default;
VideoWriter& VideoWriter::operator=(VideoWriter&&) noexcept = default;

void VideoWriter::write_rgb(const std::uint8_t* rgb, std::ptrdiff_t row_stride) {
    if (!state_) {
        throw Error("cannot write to a video writer that was moved from");
    }
    State& s = *state_;
    s.check_usable("add a frame");
    // Rows may be longer than the pixels need, but not shorter: 640 pixels take at least 1920
    // bytes. The upper bound keeps the cast to int below exact. A bad argument does not mark the
    // writer failed, so the caller can go on with a correct frame.
    if (rgb == nullptr || row_stride < std::ptrdiff_t{s.width} * 3 || row_stride > INT32_MAX) {
        throw Error(s.name + ": frame " + std::to_string(s.written) + " has no pixels or rows shorter than " +
                    std::to_string(std::ptrdiff_t{s.width} * 3) + " bytes");
    }
    // The encoder may still hold the previous frame.
    const int writable = av_frame_make_writable(s.frame.get());
    if (writable < 0) {
        s.fail("out of memory for frame " + std::to_string(s.written), writable);
    }
    const std::uint8_t* planes[4] = {rgb, nullptr, nullptr, nullptr};
    const int strides[4] = {static_cast<int>(row_stride), 0, 0, 0};
    sws_scale(s.scaler.get(), planes, strides, 0, s.height, s.frame->data, s.frame->linesize);
    s.frame->pts = s.written;
    // The encoder refuses input while its output is waiting; the drain after each frame keeps that
    // from happening.
    const int sent = avcodec_send_frame(s.encoder.get(), s.frame.get());
    if (sent < 0) {
        s.fail("frame " + std::to_string(s.written) + " cannot be encoded", sent);
    }
    ++s.written;
    s.drain();
}

void VideoWriter::finish() {
    if (!state_) {
        throw Error("cannot finish a video writer that was moved from");
    }
    State& s = *state_;
    s.check_usable("finish");
    // A null frame starts the flush, and the drain that follows collects the frames the encoder
    // held back. It accepts no frames afterwards.
    const int flushed = avcodec_send_frame(s.encoder.get(), nullptr);
    if (flushed < 0) {
        s.fail("cannot flush the encoder", flushed);
    }
    s.drain();
    const int trailer = av_write_trailer(s.muxer.get());
    if (trailer < 0) {
        s.fail("cannot be completed", trailer);
    }
    // Pushes out what the I/O buffer still holds, since freeing the context would drop it. The
    // error field also shows an earlier failed write that no call returned.
    avio_flush(s.io.get());
    if (s.io->error < 0) {
        s.fail("cannot be written", s.io->error);
    }
    // Both must go before the commit, as their callbacks point at the file.
    s.muxer.reset();
    s.io.reset();
    // Set before the commit, so that even if that throws, later calls are refused instead of
    // reaching the muxer just freed.
    s.finished = true;
    s.file->commit();
}

const std::string& VideoWriter::codec_name() const {
    // Static, so that a moved-from writer can still return a valid reference.
    static const std::string none;
    return state_ ? state_->codec_name : none;
}

std::int64_t VideoWriter::frames_written() const {
    return state_ ? state_->written : 0;
}

} // namespace dravix::media
