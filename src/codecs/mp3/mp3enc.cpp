#include "codecs/mp3/mp3enc.h"

#include <cstdlib>
#include <lame/lame.h>
#include <memory>

struct mp3enc {
    lame_global_flags* lame;
    int32_t channels;
};

namespace {

struct LameCloser {
    void operator()(lame_global_flags* gf) const { lame_close(gf); }
};
using LamePtr = std::unique_ptr<lame_global_flags, LameCloser>;

} // namespace

extern "C" {

mp3enc* mp3enc_new(int32_t sampleRate, int32_t channels, int32_t kbps) {
    if (sampleRate < 1 || (channels != 1 && channels != 2))
        return nullptr;
    LamePtr lame(lame_init());
    if (!lame)
        return nullptr;
    lame_set_in_samplerate(lame.get(), sampleRate);
    lame_set_num_channels(lame.get(), channels);
    lame_set_mode(lame.get(), channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame.get(), kbps);
    lame_set_quality(lame.get(), 2);
    lame_set_VBR(lame.get(), vbr_off);
    if (lame_init_params(lame.get()) < 0)
        return nullptr;
    // calloc, not new: the handle is a plain C object released with free().
    auto* enc = static_cast<mp3enc*>(std::calloc(1, sizeof(mp3enc)));
    if (!enc)
        return nullptr;
    enc->lame = lame.release();
    enc->channels = channels;
    return enc;
}

int32_t mp3enc_encode(mp3enc* enc, const int16_t* pcm, int32_t frames, uint8_t* out,
                      int32_t outSize) {
    // LAME reads a buffer size of 0 as "unbounded", so an empty buffer is
    // refused here rather than written past.
    if (!enc || !enc->lame || !pcm || !out || frames < 0 || outSize <= 0)
        return -1;
    // LAME's prototypes take non-const samples but only read them.
    auto* samples = const_cast<short*>(reinterpret_cast<const short*>(pcm));
    if (enc->channels == 2)
        return lame_encode_buffer_interleaved(enc->lame, samples, frames, out, outSize);
    // Mono mode reads only the left input.
    return lame_encode_buffer(enc->lame, samples, samples, frames, out, outSize);
}

int32_t mp3enc_flush(mp3enc* enc, uint8_t* out, int32_t outSize) {
    if (!enc || !enc->lame || !out || outSize <= 0)
        return -1;
    return lame_encode_flush(enc->lame, out, outSize);
}

int32_t mp3enc_header(mp3enc* enc, uint8_t* out, int32_t outSize) {
    if (!enc || !enc->lame || !out || outSize <= 0)
        return -1;
    const std::size_t n = lame_get_lametag_frame(enc->lame, out, static_cast<std::size_t>(outSize));
    // A larger answer is the size it would have needed; nothing was copied.
    if (n > static_cast<std::size_t>(outSize))
        return -1;
    return static_cast<int32_t>(n);
}

void mp3enc_free(mp3enc* enc) {
    if (!enc)
        return;
    if (enc->lame)
        lame_close(enc->lame);
    std::free(enc);
}

} // extern "C"
