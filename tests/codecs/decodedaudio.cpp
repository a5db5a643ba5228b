/*
 * Decodes an audio file completely into one float vector per channel, along with the facts its
 * container declares. decodeFile opens the input and its decoder, then feeds packets in and drains
 * frames after each one, with sampleAt turning the decoder's sample layout into floats. Failures
 * are reported through the result's error text rather than thrown, and the small deleters release
 * the FFmpeg objects on every return path.
 */
#include "decodedaudio.h"

#include <memory>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

namespace murmelo::testing {
namespace {

struct InputClose {
    // FFmpeg's free functions take the address of a pointer and null it; here that is only the
    // deleter's own copy.
    void operator()(AVFormatContext* f) const { avformat_close_input(&f); }
};
struct CodecFree {
    void operator()(AVCodecContext* c) const { avcodec_free_context(&c); }
};
struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
struct PacketFree {
    void operator()(AVPacket* p) const { av_packet_free(&p); }
};

float sampleAt(const AVFrame& f, int channel, int index) {
    const auto fmt = static_cast<AVSampleFormat>(f.format);
    const int channels = f.ch_layout.nb_channels;
    const bool planar = av_sample_fmt_is_planar(fmt);
    const int plane = planar ? channel : 0;
    // Planar data has a plane per channel; packed data interleaves them in plane 0, so stereo
    // sample 3 of channel 1 is at 3 * 2 + 1 = 7.
    const int at = planar ? index : index * channels + channel;
    // Mapping to the packed name lets one case serve both layouts, as FLTP becomes FLT.
    switch (av_get_packed_sample_fmt(fmt)) {
    case AV_SAMPLE_FMT_FLT:
        return reinterpret_cast<const float*>(f.extended_data[plane])[at];
    case AV_SAMPLE_FMT_S16:
        // Full scale is 32768, so -32768 gives -1 and 16384 gives 0.5.
        return reinterpret_cast<const std::int16_t*>(f.extended_data[plane])[at] / 32768.0f;
    case AV_SAMPLE_FMT_S32:
        return static_cast<float>(
            reinterpret_cast<const std::int32_t*>(f.extended_data[plane])[at] / 2147483648.0);
    default:
        return 0.0f;
    }
}

} // namespace

DecodedAudio decodeFile(const std::filesystem::path& file) {
    DecodedAudio out;
    AVFormatContext* raw = nullptr;
    if (avformat_open_input(&raw, file.c_str(), nullptr, nullptr) < 0) {
        out.error = "cannot open " + file.string();
        return out;
    }
    // Owned only from here: a failed open has already freed the context.
    std::unique_ptr<AVFormatContext, InputClose> input(raw);
    if (avformat_find_stream_info(input.get(), nullptr) < 0) {
        out.error = "no stream info";
        return out;
    }
    const int index = av_find_best_stream(input.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // A second stream of any kind, such as cover art, is refused too.
    if (index < 0 || input->nb_streams != 1) {
        out.error = "expected exactly one audio stream";
        return out;
    }
    const AVStream* stream = input->streams[index];
    const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
    std::unique_ptr<AVCodecContext, CodecFree> dec(avcodec_alloc_context3(codec));
    if (!codec || !dec || avcodec_parameters_to_context(dec.get(), stream->codecpar) < 0 ||
        avcodec_open2(dec.get(), codec, nullptr) < 0) {
        out.error = "cannot open decoder";
        return out;
    }
    out.container = input->iformat->name;
    out.codec = avcodec_get_name(stream->codecpar->codec_id);
    if (const char* profile =
            avcodec_profile_name(stream->codecpar->codec_id, stream->codecpar->profile))
        out.profile = profile;
    out.sampleRate = stream->codecpar->sample_rate;
    out.channels = stream->codecpar->ch_layout.nb_channels;
    out.declaredBitRate = stream->codecpar->bit_rate;
    // Sized before decoding, since receive() indexes the planes by channel.
    out.planes.resize(static_cast<std::size_t>(out.channels));

    std::unique_ptr<AVPacket, PacketFree> packet(av_packet_alloc());
    std::unique_ptr<AVFrame, FrameFree> frame(av_frame_alloc());
    // Takes every frame the decoder has ready. It stops at the first nonzero result, be that a
    // need for more input, the end of the stream or an error.
    auto receive = [&]() {
        while (avcodec_receive_frame(dec.get(), frame.get()) == 0) {
            for (int c = 0; c < out.channels; ++c) {
                auto& plane = out.planes[static_cast<std::size_t>(c)];
                for (int i = 0; i < frame->nb_samples; ++i)
                    plane.push_back(sampleAt(*frame, c, i));
            }
            av_frame_unref(frame.get());
        }
    };
    while (av_read_frame(input.get(), packet.get()) >= 0) {
        if (packet->stream_index == index) {
            out.packetBytes += packet->size;
            // A rejected packet sets the error but does not stop the decoding, so later packets
            // still add samples.
            if (avcodec_send_packet(dec.get(), packet.get()) < 0)
                out.error = "decoder rejected a packet";
            receive();
        }
        // av_read_frame hands over a new reference each time; without this the packet data would
        // leak.
        av_packet_unref(packet.get());
    }
    // A null packet starts draining: the decoder gives up frames it still holds back, without
    // which the end of the audio could be lost.
    avcodec_send_packet(dec.get(), nullptr);
    receive();
    return out;
}

} // namespace murmelo::testing
