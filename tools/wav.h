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
// truncation toward zero. The engine's output stays within +-1.0 at its
// default volume, so the result stays within +-30000.
inline int16_t wav_s16(float x) { return (int16_t)(int32_t)(x * 30000.0f); }

// Encodes `frames` mono samples into `dst`, each repeated on every channel.
// `dst` needs frames * channels * wav_sample_bytes(fmt) bytes. Returns the
// number of bytes written.
size_t wav_encode(uint8_t *dst, const float *src, int frames, wav_format fmt,
                  int channels);
