// WAV header and sample encoding.
#include "wav.h"

#include <cstring>

namespace {

// Builds WAV headers and turns float samples into file bytes. The put helpers append to a vector
// in little-endian order whatever the host's, and wav_header combines them into the chunks.
// wav_encode writes samples straight into the caller's buffer. Callers check the frame count
// against wav_max_frames first, because the header's sizes are 32-bit.
void put16(std::vector<uint8_t> &b, uint32_t v)
{
    b.push_back((uint8_t)v);
    b.push_back((uint8_t)(v >> 8));
}

void put32(std::vector<uint8_t> &b, uint32_t v)
{
    // Low half first: 44100, or 0xAC44, becomes 44 AC 00 00.
    put16(b, v & 0xFFFF);
    put16(b, v >> 16);
}

// Copies exactly four characters without the terminator, hence the space in "fmt ".
void put_tag(std::vector<uint8_t> &b, const char *tag) { b.insert(b.end(), tag, tag + 4); }

const int PCM_HEADER_BYTES = 44;    // RIFF + fmt(16) + data header
const int FLOAT_HEADER_BYTES = 58;  // RIFF + fmt(18) + fact(4) + data header

} // namespace

int wav_sample_bytes(wav_format fmt) { return fmt == WAV_S16 ? 2 : 4; }

uint64_t wav_max_frames(wav_format fmt, int channels)
{
    int header = fmt == WAV_S16 ? PCM_HEADER_BYTES : FLOAT_HEADER_BYTES;
    // The RIFF size field counts everything but its own 8 bytes.
    uint64_t room = 0xFFFFFFFFull - (uint64_t)(header - 8);
    // Rounds down to whole frames: 16-bit stereo gives (4294967295 - 36) / 4 = 1073741814.
    return room / (uint64_t)(channels * wav_sample_bytes(fmt));
}

std::vector<uint8_t> wav_header(wav_format fmt, int channels, uint32_t rate,
                                uint64_t frames)
{
    const uint32_t block = (uint32_t)(channels * wav_sample_bytes(fmt));
    // The cast loses nothing as long as frames is within wav_max_frames.
    const uint32_t data_bytes = (uint32_t)(frames * block);
    const bool is_float = fmt == WAV_F32;
    const uint32_t fmt_bytes = is_float ? 18 : 16;
    const int header = is_float ? FLOAT_HEADER_BYTES : PCM_HEADER_BYTES;

    std::vector<uint8_t> b;
    b.reserve(header);
    put_tag(b, "RIFF");
    put32(b, (uint32_t)(header - 8) + data_bytes);
    put_tag(b, "WAVE");

    put_tag(b, "fmt ");
    put32(b, fmt_bytes);
    put16(b, is_float ? 3 : 1);  // WAVE_FORMAT_IEEE_FLOAT or WAVE_FORMAT_PCM
    put16(b, (uint32_t)channels);
    put32(b, rate);
    put32(b, rate * block);      // bytes per second
    put16(b, block);
    put16(b, (uint32_t)wav_sample_bytes(fmt) * 8);
    if (is_float) {
        put16(b, 0);             // cbSize: no extension
        put_tag(b, "fact");
        put32(b, 4);
        put32(b, (uint32_t)frames);
    }

    put_tag(b, "data");
    put32(b, data_bytes);
    // Both sample sizes are even, so the data chunk never needs a pad byte.
    return b;
}

size_t wav_encode(uint8_t *dst, const float *const *src, int frames, wav_format fmt,
                  int channels)
{
    uint8_t *p = dst;
    for (int i = 0; i < frames; i++) {
        for (int c = 0; c < channels; c++) {
            const float x = src[c][i];
            if (fmt == WAV_S16) {
                // Going through unsigned keeps the bit pattern for the shift: -1 becomes FF FF,
                // and 0.5 becomes 15000, stored as 98 3A.
                const uint16_t v = (uint16_t)wav_s16(x);
                *p++ = (uint8_t)v;
                *p++ = (uint8_t)(v >> 8);
            } else {
                uint32_t v;
                // Copies the float's bits unchanged, without scaling or clipping; 1.0 is stored as
                // 00 00 80 3F.
                std::memcpy(&v, &x, 4);
                *p++ = (uint8_t)v;
                *p++ = (uint8_t)(v >> 8);
                *p++ = (uint8_t)(v >> 16);
                *p++ = (uint8_t)(v >> 24);
            }
        }
    }
    return (size_t)(p - dst);
}
