// Engine instance: creation (record + twelve synthesised sample buffers),
// destruction and the read-only accessors.
#include "engine_internal.h"

#include <cmath>
#include <cstdlib>

int32_t sample_length(double sr, int id)
{
    double len;
    switch (id) {
    case DK_KICK: len = sr * 0.5; break;
    case DK_SNARE: len = sr * 0.3; break;
    case DK_CLOSED_HAT: len = sr * 0.09; break;
    case DK_OPEN_HAT: len = sr * 0.6; break;
    case DK_HIGH_TOM:
    case DK_MID_TOM:
    case DK_LOW_TOM: len = sr * 0.55; break;
    case DK_CLAP: len = sr * 0.4; break;
    case DK_CRASH: len = sr + sr; break;
    case DK_RIDE: len = sr * 1.3; break;
    default: len = sr * 0.03; break;  // both clicks
    }
    return (int32_t)len;
}

dk_engine *dk_create(double sample_rate)
{
    if (!(sample_rate >= 8000.0 && sample_rate <= 384000.0))
        return nullptr;
    dk_engine *e = static_cast<dk_engine *>(std::calloc(1, sizeof(dk_engine)));
    if (!e)
        return nullptr;
    e->sample_rate = sample_rate;
    e->metronome = 1;
    e->quantize = 1;
    e->bpm = 100.0;
    e->volume = 1.0f;
    e->rng = 0x12345678u;
    e->swing = 50;
    e->seed = DK_DEFAULT_SEED;
    patterns_reset(e);  // pattern 1 current, every pattern and the song at their defaults
    // Each buffer is filled before the next is allocated: the noise generator
    // runs through the sounds in id order.
    for (int id = 0; id < DK_NUM_SAMPLES; id++) {
        // A drum's buffer has room behind its sound for as many tuned frames
        // (all of the drum tuned up; tuned down, the rest is read afresh each
        // time), which only a tuned drum ever writes.
        const int32_t len = sample_length(sample_rate, id);
        e->sample_len[id] = len;
        const size_t room = id < DK_NUM_INST ? 2 * (size_t)len : (size_t)len;
        e->sample[id] = static_cast<float *>(std::calloc(room, sizeof(float)));
        if (!e->sample[id]) {
            dk_destroy(e);
            return nullptr;
        }
        if (id < DK_NUM_INST)
            e->tuned[id] = e->sample[id] + len;
        synthesize(e, id);
    }
    kit_reset(e);  // after the buffers: what a drum's settings give depends on its length
    return e;
}

void dk_destroy(dk_engine *e)
{
    if (!e)
        return;
    for (int id = 0; id < DK_NUM_SAMPLES; id++)
        std::free(e->sample[id]);
    std::free(e);
}

double dk_sample_rate(const dk_engine *e) { return e->sample_rate; }
int dk_playing(const dk_engine *e) { return e->playing; }
int dk_recording(const dk_engine *e) { return e->recording; }
int dk_metronome(const dk_engine *e) { return e->metronome; }
int dk_quantize(const dk_engine *e) { return e->quantize; }
double dk_position(const dk_engine *e) { return e->position; }
int dk_event_count(const dk_engine *e) { return e->event_count; }
const dk_event *dk_events(const dk_engine *e) { return e->event; }
float dk_level(const dk_engine *e) { return e->level; }
int dk_revision(const dk_engine *e) { return e->revision; }

int dk_hit_count(const dk_engine *e, int inst)
{
    if ((unsigned)inst >= DK_NUM_INST)
        return 0;
    return e->hit_count[inst];
}

int dk_hit_total(const dk_engine *e)
{
    uint32_t sum = 0;
    for (int i = 0; i < DK_NUM_INST; i++)
        sum += (uint32_t)e->hit_count[i];
    return (int32_t)sum;
}

int dk_bpm(const dk_engine *e) { return (int)std::floor(e->bpm + 0.5); }
