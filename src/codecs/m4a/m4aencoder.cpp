#include "codecs/m4a/m4aencoder.h"
#include "codecs/streamencoder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>
#include <mutex>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

namespace murmelo {
namespace {

constexpr std::int64_t kBitRate = 256000;
constexpr std::size_t kWriteBlockFrames = 48000;

struct CodecContextFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};
struct OutputFree {
    void operator()(AVFormatContext* f) const {
        if (f->pb && !(f->oformat->flags & AVFMT_NOFILE))
            avio_closep(&f->pb);
        avformat_free_context(f);
    }
};

// The encoder's own layout for `channels` when it lists one, so 5.1 and the
// like get the layout AAC defines for them; otherwise the default order.
bool chooseLayout(const AVCodec* codec, int channels, AVChannelLayout& out) {
    if (codec->ch_layouts) {
        for (const AVChannelLayout* l = codec->ch_layouts; l->nb_channels != 0; ++l) {
            if (l->nb_channels == channels)
                return av_channel_layout_copy(&out, l) == 0;
        }
        return false;
    }
    av_channel_layout_default(&out, channels);
    return true;
}

// AAC-LC at 256 kbit/s in an MPEG-4 audio file, fed interleaved 16-bit
// frames in blocks of any size. The encoder takes planar float in frames of
// its own size; samples are converted straight into the pending frame.
class M4aWriter {
public:
    M4aWriter() = default;
    M4aWriter(const M4aWriter&) = delete;
    M4aWriter& operator=(const M4aWriter&) = delete;
    // A file abandoned part-way still gets its index (best effort), so the
    // audio written so far stays playable.
    ~M4aWriter() {
        if (headerWritten_ && !finished_)
            av_write_trailer(output_.get());
    }

    // Configures the encoder; touches no file. False when the rate or the
    // channel count is not one AAC supports.
    bool configure(int sampleRate, int channels) {
        format_ = av_guess_format("ipod", nullptr, nullptr);
        const AVCodec* codec = avcodec_find_encoder_by_name("aac");
        if (!format_ || !codec)
            return false;
        codec_.reset(avcodec_alloc_context3(codec));
        if (!codec_)
            return false;
        codec_->sample_fmt = AV_SAMPLE_FMT_FLTP;
        codec_->sample_rate = sampleRate;
        codec_->time_base = AVRational{1, sampleRate};
        codec_->bit_rate = kBitRate;
        codec_->profile = FF_PROFILE_AAC_LOW;
        if (!chooseLayout(codec, channels, codec_->ch_layout))
            return false;
        if (format_->flags & AVFMT_GLOBALHEADER)
            codec_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (avcodec_open2(codec_.get(), codec, nullptr) < 0)
            return false;

        frame_.reset(av_frame_alloc());
        packet_.reset(av_packet_alloc());
        if (!frame_ || !packet_)
            return false;
        frameSize_ = codec_->frame_size > 0 ? codec_->frame_size : 1024;
        frame_->format = AV_SAMPLE_FMT_FLTP;
        frame_->sample_rate = sampleRate;
        frame_->nb_samples = frameSize_;
        if (av_channel_layout_copy(&frame_->ch_layout, &codec_->ch_layout) < 0)
            return false;
        return av_frame_get_buffer(frame_.get(), 0) == 0;
    }

    // Creates the file and writes the container's header.
    bool create(const std::filesystem::path& to) {
        AVFormatContext* raw = nullptr;
        if (avformat_alloc_output_context2(&raw, format_, nullptr, to.c_str()) < 0 || !raw)
            return false;
        output_.reset(raw);
        stream_ = avformat_new_stream(output_.get(), nullptr);
        if (!stream_ || avcodec_parameters_from_context(stream_->codecpar, codec_.get()) < 0)
            return false;
        stream_->time_base = codec_->time_base;
        if (avio_open(&output_->pb, to.c_str(), AVIO_FLAG_WRITE) < 0)
            return false;
        if (avformat_write_header(output_.get(), nullptr) < 0)
            return false;
        headerWritten_ = true;
        return true;
    }

    // Converts and encodes `frames` interleaved frames; false when the
    // encoder or the file fails.
    bool write(const std::int16_t* samples, std::size_t frames) {
        const int channels = codec_->ch_layout.nb_channels;
        constexpr float scale = 1.0f / 32768.0f;
        while (frames > 0) {
            if (filled_ == 0 && av_frame_make_writable(frame_.get()) < 0)
                return false;
            const auto n = static_cast<int>(
                std::min<std::size_t>(frames, static_cast<std::size_t>(frameSize_ - filled_)));
            for (int c = 0; c < channels; ++c) {
                float* dst = reinterpret_cast<float*>(frame_->extended_data[c]) + filled_;
                const std::int16_t* src = samples + c;
                for (int i = 0; i < n; ++i)
                    dst[i] =
                        static_cast<float>(src[static_cast<std::size_t>(i) * channels]) * scale;
            }
            filled_ += n;
            samples += static_cast<std::size_t>(n) * channels;
            frames -= static_cast<std::size_t>(n);
            if (filled_ == frameSize_ && !sendPending())
                return false;
        }
        return true;
    }

    // Encodes the last partial frame, drains the encoder and writes the
    // container's index. False when any of it fails.
    bool finish() {
        if (filled_ > 0 && !sendPending())
            return false;
        if (avcodec_send_frame(codec_.get(), nullptr) < 0 || !drain())
            return false;
        finished_ = true;
        if (av_write_trailer(output_.get()) < 0)
            return false;
        return avio_closep(&output_->pb) >= 0;
    }

private:
    bool sendPending() {
        frame_->nb_samples = filled_;
        frame_->pts = nextPts_;
        nextPts_ += filled_;
        filled_ = 0;
        if (avcodec_send_frame(codec_.get(), frame_.get()) < 0)
            return false;
        return drain();
    }

    bool drain() {
        for (;;) {
            const int r = avcodec_receive_packet(codec_.get(), packet_.get());
            if (r == AVERROR(EAGAIN) || r == AVERROR_EOF)
                return true;
            if (r < 0)
                return false;
            av_packet_rescale_ts(packet_.get(), codec_->time_base, stream_->time_base);
            packet_->stream_index = stream_->index;
            // Takes the packet's reference; an I/O error of the file shows here.
            if (av_interleaved_write_frame(output_.get(), packet_.get()) < 0)
                return false;
        }
    }

    const AVOutputFormat* format_ = nullptr;
    std::unique_ptr<AVCodecContext, CodecContextFree> codec_;
    std::unique_ptr<AVFrame, FrameFree> frame_;
    std::unique_ptr<AVPacket, PacketFree> packet_;
    std::unique_ptr<AVFormatContext, OutputFree> output_;
    AVStream* stream_ = nullptr;
    int frameSize_ = 1024;
    int filled_ = 0;
    std::int64_t nextPts_ = 0;
    bool headerWritten_ = false;
    bool finished_ = false;
};

void quietFFmpeg() {
    // The encoder reports statistics on stderr for every file; only real
    // errors belong there. FFmpeg's log level is process-wide, and only this
    // library uses FFmpeg, so it is set here once.
    static std::once_flag quiet;
    std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

class M4aStreamEncoder final : public StreamEncoder {
public:
    bool configure(int sampleRate, int channels) { return writer_.configure(sampleRate, channels); }

    bool open(const std::filesystem::path& to) override {
        std::error_code ignored;
        std::filesystem::remove(to, ignored);
        ok_ = writer_.create(to);
        opened_ = ok_;
        return ok_;
    }

    bool write(const std::int16_t* samples, std::size_t frames) override {
        if (ok_ && frames > 0) {
            ok_ = writer_.write(samples, frames);
            total_ += frames;
        }
        return ok_;
    }

    bool finish() override {
        if (!opened_)
            return false;
        const bool finished = ok_ && writer_.finish();
        ok_ = false;
        return finished && total_ > 0;
    }

private:
    M4aWriter writer_;
    std::size_t total_ = 0;
    bool ok_ = false;
    bool opened_ = false;
};

} // namespace

std::unique_ptr<StreamEncoder> makeM4AStreamEncoder(double sampleRate, std::uint32_t channels) {
    quietFFmpeg();
    if (!(sampleRate >= 1.0 && sampleRate < 2147483648.0) || channels == 0 || channels > INT_MAX)
        return nullptr;
    auto encoder = std::make_unique<M4aStreamEncoder>();
    if (!encoder->configure(static_cast<int>(std::trunc(sampleRate)), static_cast<int>(channels)))
        return nullptr;
    return encoder;
}

bool encodeM4A(const PcmView& pcm, double sampleRate, std::uint32_t channels,
               const std::filesystem::path& to) {
    quietFFmpeg();
    if (!(sampleRate >= 1.0 && sampleRate < 2147483648.0) || channels == 0 || channels > INT_MAX)
        return false;
    const std::size_t bytesPerFrame = std::size_t{channels} * 2;
    if (pcm.size() < bytesPerFrame)
        return false;

    M4aWriter writer;
    // An unsupported stream is found before any file is touched.
    if (!writer.configure(static_cast<int>(std::trunc(sampleRate)), static_cast<int>(channels)))
        return false;
    std::error_code ignored;
    std::filesystem::remove(to, ignored);
    if (!writer.create(to))
        return false;

    std::vector<std::int16_t> block(kWriteBlockFrames * channels);
    const std::size_t totalFrames = pcm.size() / bytesPerFrame;
    for (std::size_t position = 0; position < totalFrames;) {
        const std::size_t n = std::min(totalFrames - position, kWriteBlockFrames);
        pcm.copyTo(position * bytesPerFrame, block.data(), n * bytesPerFrame);
        if (!writer.write(block.data(), n))
            return false;
        position += n;
    }
    return writer.finish();
}

} // namespace murmelo
