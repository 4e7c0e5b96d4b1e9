// Voice pool and output mixer: starting voices (choke, slot choice, stealing,
// trigger counts), the live trigger calls, the output volume and dk_render,
// which runs the loop clock and then mixes, saturates and meters every frame.
// Depends on the sample buffers made at creation and on the loop clock.
#include "engine_internal.h"

#include <math.h>

void sound(dk_engine *e, int id, float gain)
{
    // A closed hat cuts every sounding open hat, as a foot on the pedal would.
    if (id == DK_CLOSED_HAT) {
        for (int i = 0; i < DK_MAX_VOICES; i++) {
            if (e->voice[i].active && e->voice[i].inst == DK_OPEN_HAT)
                e->voice[i].active = 0;
        }
    }

    int slot = -1;
    for (int i = 0; i < DK_MAX_VOICES; i++) {
        if (!e->voice[i].active) {
            slot = i;
            break;
        }
    }
    if (slot < 0) {
        // All busy: steal the voice that has played longest; on a tie the
        // lowest slot goes first.
        slot = 0;
        for (int i = 1; i < DK_MAX_VOICES; i++) {
            if (e->voice[i].pos > e->voice[slot].pos)
                slot = i;
        }
    }

    dk_voice &v = e->voice[slot];
    v.inst = id;
    v.pos = 0;
    v.gain = gain;
    v.active = 1;

    if (id >= 0 && id < DK_NUM_INST)
        e->hit_count[id] = counter_next(e->hit_count[id]);
}

float velocity_gain(int velocity)
{
    if (velocity > 127)
        velocity = 127;
    else if (velocity < 1)
        velocity = 1;
    return powf((float)velocity / 127.0f, 1.3f);
}

void dk_hit(dk_engine *e, int inst, int velocity)
{
    if ((uint32_t)inst >= DK_NUM_INST)
        return;
    int v = velocity > 127 ? 127 : (velocity < 1 ? 1 : velocity);
    sound(e, inst, velocity_gain(v));
    if (e->recording && e->playing)
        record_hit(e, inst, v);
}

void dk_audition(dk_engine *e, int inst, int velocity)
{
    if ((uint32_t)inst >= DK_NUM_INST)
        return;
    sound(e, inst, velocity_gain(velocity));
}

void dk_set_volume(dk_engine *e, float volume)
{
    if (isnan(volume))
        return;  // no meaningful gain: keep the one in use
    if (volume < 0.0f)
        e->volume = 0.0f;
    else if (volume > 1.5f)
        e->volume = 1.5f;
    else
        e->volume = volume;
}

void dk_render(dk_engine *e, float *out, float *out2, int frames)
{
    const double inc = ((e->bpm * 96.0) / 60.0) / e->sample_rate;
    // Same meter release time at every rate: half-way in about 31 ms.
    const float decay = (float)pow(0.9995, 44100.0 / e->sample_rate);
    if (frames <= 0)
        return;
    const bool second = out2 != nullptr && out2 != out;

    for (int i = 0; i < frames; i++) {
        if (e->playing)
            clock_step(e, inc);

        // Slot order and one fused multiply-add per voice keep the sum
        // bit-exact across builds.
        float s = 0.0f;
        for (int k = 0; k < DK_MAX_VOICES; k++) {
            dk_voice &v = e->voice[k];
            if (!v.active)
                continue;
            float x = e->sample[v.inst][v.pos];
            v.pos++;
            s = fmaf(x, v.gain, s);
            if (v.pos >= e->sample_len[v.inst])
                v.active = 0;
        }

        float y = tanhf(s * 0.9f) * e->volume;
        float a = fabsf(y);
        if (e->level < a)
            e->level = a;
        else
            e->level = e->level * decay;

        out[i] = y;
        if (second)
            out2[i] = y;
    }
}
