#pragma once

// A small C-linkage layer over LAME that fixes the settings of every MP3 this
// application writes (constant bit rate, joint stereo or mono, quality 2) and
// hides the library's configuration from the callers. It keeps no global
// state: each handle is independent and may be used on any one thread at a
// time. No call blocks on anything but the CPU.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/// An encoder handle: the LAME context and the channel count (1 or 2).
typedef struct mp3enc mp3enc;

/// Creates an encoder for `sampleRate` Hz input with `channels` channels (1 or
/// 2) at `kbps` kbit/s CBR. Returns null when the rate is below 1, the channel
/// count is not 1 or 2, or LAME cannot create or accept the configuration.
/// The caller owns the handle and releases it with mp3enc_free.
mp3enc* mp3enc_new(int32_t sampleRate, int32_t channels, int32_t kbps);

/// Encodes `frames` frames of interleaved 16-bit samples and places the MP3
/// bytes that are ready into `out` (at most `outSize` bytes). Returns the byte
/// count (0 is normal: LAME buffers internally) or a negative value on error;
/// -1, without calling LAME, when `frames` is negative, `outSize` is not
/// positive or a pointer is null. The samples are only read.
int32_t mp3enc_encode(mp3enc* enc, const int16_t* pcm, int32_t frames, uint8_t* out,
                      int32_t outSize);

/// Encodes what LAME still buffers and places the final frames into `out`.
/// Returns the byte count, a negative LAME error, or -1 when a pointer is null
/// or `outSize` is not positive.
int32_t mp3enc_flush(mp3enc* enc, uint8_t* out, int32_t outSize);

/// After mp3enc_flush: the stream's finished first frame, LAME's Info tag
/// (its length, the encoder's delay and padding, which decoders trim), to be
/// written over the placeholder frame the stream began with. Returns its byte
/// count (the placeholder's size), 0 when there is none, or -1 when a pointer
/// is null or it does not fit in `outSize`.
int32_t mp3enc_header(mp3enc* enc, uint8_t* out, int32_t outSize);

/// Closes the LAME context and releases the handle; null is ignored.
void mp3enc_free(mp3enc* enc);

#ifdef __cplusplus
}
#endif
