// RIFF/WAVE encoding: the file header and the sample conversion for 16-bit
// PCM and 32-bit IEEE float files (little-endian, interleaved).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

enum wav_format { WAV_S16, WAV_F32 };

// Bytes per sample of one channel.
int wav_sample_bytes(wav_format fmt);

// Most frames a file of this shape can hold: every RIFF size is 32-bit.
uint64_t wav_max_frames(wav_format fmt, int channels);

// Header of a file holding `frames` frames; the data follows it directly.
// PCM files get the 16-byte fmt chunk; float files the 18-byte fmt chunk
// (WAVE_FORMAT_IEEE_FLOAT, cbSize 0) and a fact chunk with the frame count.
// `frames` must not exceed wav_max_frames.
std::vector<uint8_t> wav_header(wav_format fmt, int channels, uint32_t rate,
                                uint64_t frames);

// The engine's float sample as 16-bit PCM, scaled and truncated the way the
// libretro core hands audio over: x * 30000.0f in single precision, then
// truncation toward zero. The mix stays within +-1.0 at the engine's default
// volume, so it gives at most +-30000; a stem is not saturated and may pass
// full scale, so values beyond the 16-bit range clip to it.
inline int16_t wav_s16(float x)
{
    const float y = x * 30000.0f;
    if (!(y > -32768.0f))
        return y != y ? 0 : -32768;
    if (y >= 32767.0f)
        return 32767;
    return (int16_t)(int32_t)y;
}

// Encodes `frames` frames, channel c taken from src[c], interleaved.
// `dst` needs frames * channels * wav_sample_bytes(fmt) bytes. Returns the
// number of bytes written.
size_t wav_encode(uint8_t *dst, const float *const *src, int frames, wav_format fmt,
                  int channels);
