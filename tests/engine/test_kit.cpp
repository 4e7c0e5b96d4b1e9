// The kit: what a listener hears when a drum's level, tune, decay and pan
// change (level as an RMS ratio, tune as a tom's fundamental, decay as
// silence after the share with no step, pan as the channel ratio), stereo and
// per-drum stems, the settings' rules, and that the defaults change nothing.
#include "engine_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

constexpr double RATE = 44100.0;

struct Stereo {
    std::vector<float> l, r;
};

// One hit of `inst` at velocity `vel`, rendered for `frames` in stereo.
Stereo hit(dk_engine *e, int inst, int vel, int frames)
{
    Stereo s{std::vector<float>(frames), std::vector<float>(frames)};
    dk_audition(e, inst, vel);
    dk_render(e, s.l.data(), s.r.data(), frames);
    return s;
}

double rms(const std::vector<float> &x, size_t from = 0, size_t to = 0)
{
    if (to == 0)
        to = x.size();
    double sum = 0.0;
    for (size_t i = from; i < to; i++)
        sum += (double)x[i] * x[i];
    return std::sqrt(sum / (double)(to - from));
}

// Frequency from the upward zero crossings in [from, to), interpolated
// between samples.
double frequency(const std::vector<float> &x, size_t from, size_t to)
{
    double first = -1.0, last = -1.0;
    int crossings = 0;
    for (size_t i = from + 1; i < to; i++) {
        if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
            const double at = (double)(i - 1) + x[i - 1] / (double)(x[i - 1] - x[i]);
            if (first < 0.0)
                first = at;
            last = at;
            crossings++;
        }
    }
    return crossings < 2 ? 0.0 : (crossings - 1) * RATE / (last - first);
}

int active_voices(const dk_engine *e)
{
    int n = 0;
    for (const dk_voice &v : e->voice)
        n += v.active;
    return n;
}

}  // namespace

TEST(Kit, SettingsAreClampedNanIgnoredAndCountOnlyChanges)
{
    Engine e = make_engine();
    for (int i = 0; i < DK_NUM_INST; i++) {
        EXPECT_EQ(dk_inst_param(e.get(), i, DK_PARAM_LEVEL), 0.0f);
        EXPECT_EQ(dk_inst_param(e.get(), i, DK_PARAM_TUNE), 0.0f);
        EXPECT_EQ(dk_inst_param(e.get(), i, DK_PARAM_DECAY), 100.0f);
        EXPECT_EQ(dk_inst_param(e.get(), i, DK_PARAM_PAN), 0.0f);
    }
    struct Case {
        int param;
        float set, want;
        int revisions;
    };
    const Case cases[] = {
        {DK_PARAM_LEVEL, -80.0f, -60.0f, 1}, {DK_PARAM_LEVEL, 9.0f, 6.0f, 1},
        {DK_PARAM_LEVEL, 6.0f, 6.0f, 0},     {DK_PARAM_TUNE, -13.0f, -12.0f, 1},
        {DK_PARAM_TUNE, 2.5f, 2.5f, 1},      {DK_PARAM_TUNE, NAN, 2.5f, 0},
        {DK_PARAM_DECAY, 0.0f, 5.0f, 1},     {DK_PARAM_DECAY, 150.0f, 100.0f, 1},
        {DK_PARAM_PAN, -2.0f, -1.0f, 1},     {DK_PARAM_PAN, 0.25f, 0.25f, 1},
    };
    for (const Case &c : cases) {
        const int rev = dk_revision(e.get());
        dk_set_inst_param(e.get(), DK_CLAP, c.param, c.set);
        EXPECT_EQ(dk_inst_param(e.get(), DK_CLAP, c.param), c.want) << c.param << " " << c.set;
        EXPECT_EQ(dk_revision(e.get()) - rev, c.revisions) << c.param << " " << c.set;
    }
    const int rev = dk_revision(e.get());
    for (int inst : {-1, 10})
        dk_set_inst_param(e.get(), inst, DK_PARAM_LEVEL, -6.0f);
    for (int param : {-1, DK_NUM_PARAMS})
        dk_set_inst_param(e.get(), DK_KICK, param, 1.0f);
    EXPECT_EQ(dk_revision(e.get()), rev);
    EXPECT_EQ(dk_inst_param(e.get(), 10, DK_PARAM_DECAY), 0.0f);
    EXPECT_EQ(dk_inst_param(e.get(), DK_KICK, 4), 0.0f);
}

TEST(Kit, DefaultsPlayBitForBitAsBeforeInMonoAndStereo)
{
    // A kit set and set back is the default kit; with every pan at the
    // centre both stereo channels are the mono mix.
    Engine a = make_engine(), b = make_engine();
    dk_set_inst_param(b.get(), DK_SNARE, DK_PARAM_TUNE, 3.0f);
    dk_set_inst_param(b.get(), DK_SNARE, DK_PARAM_TUNE, 0.0f);
    for (dk_engine *e : {a.get(), b.get()}) {
        for (int i = 0; i < DK_NUM_INST; i++)
            add_event(e, i, i * 40, 127, -1);
        dk_play(e);
    }
    std::vector<float> mono(50000), l(50000), r(50000);
    dk_render(a.get(), mono.data(), nullptr, 50000);
    dk_render(b.get(), l.data(), r.data(), 50000);
    EXPECT_EQ(mono, l);
    EXPECT_EQ(mono, r);
}

TEST(Kit, LevelScalesTheRmsByItsDecibels)
{
    for (float db : {-12.0f, -40.0f, 6.0f}) {
        Engine ref = make_engine(), e = make_engine();
        dk_set_inst_param(e.get(), DK_SNARE, DK_PARAM_LEVEL, db);
        // Quiet hits, where the saturator is linear to well within 0.05 dB.
        const Stereo a = hit(ref.get(), DK_SNARE, 8, 13230);
        const Stereo b = hit(e.get(), DK_SNARE, 8, 13230);
        EXPECT_NEAR(20.0 * std::log10(rms(b.l) / rms(a.l)), db, 0.05) << db;
        EXPECT_EQ(b.l, b.r);
    }
}

TEST(Kit, TuneScalesTheTomsFundamentalAndItsLength)
{
    Engine ref = make_engine();
    const Stereo base = hit(ref.get(), DK_LOW_TOM, 127, 48000);
    // The settled pitch, after the sweep and the noise have gone.
    const size_t from = 8820, to = 17640;  // 0.2 s .. 0.4 s
    const double f0 = frequency(base.l, from, to);
    ASSERT_NEAR(f0, 105.0, 3.0);
    for (float semis : {-12.0f, -5.0f, 7.0f, 12.0f, 0.5f}) {
        Engine e = make_engine();
        dk_set_inst_param(e.get(), DK_LOW_TOM, DK_PARAM_TUNE, semis);
        const double ratio = std::pow(2.0, semis / 12.0);
        const Stereo s = hit(e.get(), DK_LOW_TOM, 127, 60000);
        const double f = frequency(s.l, (size_t)(from / ratio), (size_t)(to / ratio));
        EXPECT_NEAR(f / f0, ratio, ratio * 0.01) << semis;

        // Its length scales inversely: the voice ends after len / ratio frames.
        Engine g = make_engine();
        dk_set_inst_param(g.get(), DK_LOW_TOM, DK_PARAM_TUNE, semis);
        dk_audition(g.get(), DK_LOW_TOM, 127);
        const int want = (int)std::ceil(g->sample_len[DK_LOW_TOM] / ratio);
        std::vector<float> out(want + 10);
        dk_render(g.get(), out.data(), nullptr, want - 1);
        EXPECT_EQ(active_voices(g.get()), 1) << semis;
        dk_render(g.get(), out.data(), nullptr, 1);
        EXPECT_EQ(active_voices(g.get()), 0) << semis;
    }
}

TEST(Kit, DecayEndsInSilenceAtItsShareWithoutAStep)
{
    for (float decay : {50.0f, 5.0f, 99.0f}) {
        SCOPED_TRACE(decay);
        Engine ref = make_engine(), e = make_engine();
        dk_set_inst_param(e.get(), DK_CRASH, DK_PARAM_DECAY, decay);
        const int len = e->sample_len[DK_CRASH];
        // The stems are linear in the voice, so their ratio is the envelope.
        std::vector<float> full(len), cut(len), l(len);
        for (auto [eng, stem] : {std::pair{ref.get(), &full}, std::pair{e.get(), &cut}}) {
            float *stems[DK_NUM_INST] = {};
            stems[DK_CRASH] = stem->data();
            dk_audition(eng, DK_CRASH, 127);
            dk_render_multi(eng, l.data(), nullptr, stems, len);
        }
        const int end = (int)(len * (decay / 100.0));
        // Silence from the share on, the voice gone.
        for (int i = end; i < len; i++)
            ASSERT_EQ(cut[i], 0.0f) << i;
        EXPECT_EQ(l[len - 1], 0.0f);
        EXPECT_EQ(active_voices(e.get()), 0);
        // Before it, the full sound under an envelope that starts at one,
        // never rises and ends next to zero: no step into the silence.
        double env_prev = 1.0, env_last = 1.0;
        for (int i = 1; i < end; i++) {
            if (std::fabs(full[i]) < 1e-4f)
                continue;
            const double env = cut[i] / (double)full[i];
            ASSERT_LE(env, env_prev + 1e-5) << i;
            ASSERT_GE(env, 0.0) << i;
            env_prev = env_last = env;
        }
        EXPECT_EQ(cut[1], full[1]);
        EXPECT_LT(env_last, 0.01);
    }
}

TEST(Kit, PanIsABalanceBetweenTheChannels)
{
    struct Case {
        float pan;
        double left, right;  // gains
    };
    const Case cases[] = {{-1.0f, 1.0, 0.0}, {1.0f, 0.0, 1.0}, {0.5f, 0.5, 1.0}, {-0.25f, 1.0, 0.75}};
    for (const Case &c : cases) {
        Engine ref = make_engine(), e = make_engine();
        dk_set_inst_param(e.get(), DK_CLAP, DK_PARAM_PAN, c.pan);
        const Stereo centre = hit(ref.get(), DK_CLAP, 8, 17640);
        const Stereo s = hit(e.get(), DK_CLAP, 8, 17640);
        EXPECT_NEAR(rms(s.l) / rms(centre.l), c.left, 0.002) << c.pan;
        EXPECT_NEAR(rms(s.r) / rms(centre.r), c.right, 0.002) << c.pan;
        // Mono ignores pans.
        Engine m = make_engine();
        dk_set_inst_param(m.get(), DK_CLAP, DK_PARAM_PAN, c.pan);
        std::vector<float> mono(17640);
        dk_audition(m.get(), DK_CLAP, 8);
        dk_render(m.get(), mono.data(), nullptr, 17640);
        EXPECT_EQ(mono, centre.l) << c.pan;
    }
    // The meter follows the louder channel, here the right one alone.
    Engine e = make_engine();
    dk_set_inst_param(e.get(), DK_KICK, DK_PARAM_PAN, 1.0f);
    const Stereo s = hit(e.get(), DK_KICK, 127, 200);
    float peak = 0.0f;
    for (int i = 0; i < 200; i++) {
        ASSERT_EQ(s.l[i], 0.0f);
        peak = std::max(peak, std::fabs(s.r[i]));
    }
    EXPECT_GT(dk_level(e.get()), peak * 0.5f);
}

TEST(Kit, SettingsApplyToVoicesStartedAfterTheChange)
{
    Engine ref = make_engine(), e = make_engine();
    dk_audition(ref.get(), DK_RIDE, 127);
    dk_audition(e.get(), DK_RIDE, 127);
    std::vector<float> a(2000), b(2000);
    dk_render(ref.get(), a.data(), nullptr, 1000);
    dk_render(e.get(), b.data(), nullptr, 1000);
    for (int p : {DK_PARAM_LEVEL, DK_PARAM_TUNE, DK_PARAM_DECAY})
        dk_set_inst_param(e.get(), DK_RIDE, p, KIT_MIN[p]);
    dk_render(ref.get(), a.data() + 1000, nullptr, 1000);
    dk_render(e.get(), b.data() + 1000, nullptr, 1000);
    EXPECT_EQ(a, b);
}

TEST(Kit, ShapedVoicesRenderTheSameInEveryBlockSize)
{
    // Rendering one frame per call takes the frame-at-a-time paths of the
    // tuned read and the fade; long renders take the vector paths. Both must
    // give the same bits.
    Engine a = make_engine(), b = make_engine();
    for (dk_engine *e : {a.get(), b.get()}) {
        for (int i = 0; i < DK_NUM_INST; i++) {
            dk_set_inst_param(e, i, DK_PARAM_TUNE, (float)(i * 16 / 9 - 7) + 0.37f);
            dk_set_inst_param(e, i, DK_PARAM_DECAY, 20.0f + 8.0f * i);
            dk_set_inst_param(e, i, DK_PARAM_PAN, (float)(i - 5) / 5.0f);
            dk_audition(e, i, 30 + 9 * i);
        }
    }
    constexpr int N = 60000;
    std::vector<float> al(N), ar(N), bl(N), br(N);
    dk_render(a.get(), al.data(), ar.data(), N);
    for (int i = 0; i < N; i++)
        dk_render(b.get(), bl.data() + i, br.data() + i, 1);
    EXPECT_EQ(al, bl);
    EXPECT_EQ(ar, br);
    EXPECT_GT(rms(al), 0.01);
}

TEST(Kit, KeptTunedFramesSoundAsReadAfresh)
{
    // A tuned drum's frames are interpolated once and kept for the voices
    // that follow at the same tuning. Engine b forgets them before every
    // render, so all its voices read their buffers afresh; both must give
    // the same bits: overlapping hits, a retune that restarts the kept
    // frames while an older voice still plays, a tune back, and a drum tuned
    // down so far that its voices outlast the frames kept.
    struct Act {
        int inst;
        float tune;  // set before the hit
        int frames;  // rendered after it
    };
    const Act acts[] = {
        {DK_RIDE, 3.3f, 3000}, {DK_RIDE, 3.3f, 2500}, {DK_RIDE, -4.0f, 2000},
        {DK_RIDE, 3.3f, 9000}, {DK_LOW_TOM, -12.0f, 700}, {DK_LOW_TOM, -12.0f, 40000},
        {DK_LOW_TOM, -12.0f, 30000}, {DK_RIDE, 3.3f, 60000},
    };
    const int sizes[] = {1, 5, 300, 735, 4096};
    Engine a = make_engine(), b = make_engine();
    std::vector<float> al, ar, bl, br;
    int chunk = 0;
    for (const Act &act : acts) {
        for (dk_engine *e : {a.get(), b.get()}) {
            dk_set_inst_param(e, act.inst, DK_PARAM_TUNE, act.tune);
            dk_set_inst_param(e, act.inst, DK_PARAM_PAN, 0.4f);
            dk_audition(e, act.inst, 100);
        }
        for (int done = 0; done < act.frames;) {
            const int n = std::min(sizes[chunk++ % 5], act.frames - done);
            for (int i = 0; i < DK_NUM_INST; i++)
                b->tuned_step[i] = 0;
            std::vector<float> l(n), r(n), l2(n), r2(n);
            dk_render(a.get(), l.data(), r.data(), n);
            dk_render(b.get(), l2.data(), r2.data(), n);
            al.insert(al.end(), l.begin(), l.end());
            ar.insert(ar.end(), r.begin(), r.end());
            bl.insert(bl.end(), l2.begin(), l2.end());
            br.insert(br.end(), r2.begin(), r2.end());
            done += n;
        }
    }
    EXPECT_GT(a->tuned_done[DK_RIDE], 40000) << "the kept frames were used";
    // The low tom's voices played on past the frames kept (its whole buffer
    // long, short of at most one render).
    EXPECT_GT(a->tuned_done[DK_LOW_TOM], a->sample_len[DK_LOW_TOM] - 4096);
    EXPECT_EQ(al, bl);
    EXPECT_EQ(ar, br);
    EXPECT_GT(rms(al), 0.01);
}

TEST(Stems, EachHoldsItsOwnDrumAndTheMixIsUnchanged)
{
    constexpr int N = 30000;
    // Two engines with the same pattern and kit, clicks on: one renders the
    // mix alone, the other with all stems.
    Engine a = make_engine(), b = make_engine();
    for (dk_engine *e : {a.get(), b.get()}) {
        add_event(e, DK_KICK, 0, 127, -1);
        add_event(e, DK_SNARE, 0, 60, -1);
        add_event(e, DK_OPEN_HAT, 48, 100, -1);
        dk_set_inst_param(e, DK_SNARE, DK_PARAM_PAN, -0.5f);
        dk_set_inst_param(e, DK_OPEN_HAT, DK_PARAM_TUNE, 5.0f);
        dk_set_inst_param(e, DK_KICK, DK_PARAM_DECAY, 30.0f);
        dk_set_volume(e, 0.8f);
        dk_play(e);
    }
    std::vector<float> l(N), r(N), ml(N), mr(N);
    std::vector<std::vector<float>> stem(DK_NUM_INST, std::vector<float>(N, 7.0f));
    float *ptr[DK_NUM_INST];
    for (int i = 0; i < DK_NUM_INST; i++)
        ptr[i] = i == DK_CLAP ? nullptr : stem[i].data();
    dk_render(a.get(), l.data(), r.data(), N);
    for (int at = 0; at < N; at += 4096) {  // in pieces, as a host renders blocks
        const int n = std::min(4096, N - at);
        float *shifted[DK_NUM_INST];
        for (int i = 0; i < DK_NUM_INST; i++)
            shifted[i] = ptr[i] ? ptr[i] + at : nullptr;
        dk_render_multi(b.get(), ml.data() + at, mr.data() + at, shifted, n);
    }
    EXPECT_EQ(l, ml);
    EXPECT_EQ(r, mr);
    EXPECT_NE(l, r);
    EXPECT_EQ(stem[DK_CLAP], std::vector<float>(N, 7.0f));  // not asked for: untouched

    // Each stem alone: the same engine state with only that drum's event.
    for (int inst : {DK_KICK, DK_SNARE, DK_OPEN_HAT}) {
        Engine s = make_engine();
        const dk_event &ev = *std::find_if(dk_events(a.get()), dk_events(a.get()) + 3,
                                           [&](const dk_event &x) { return x.inst == inst; });
        add_event(s.get(), inst, ev.tick, ev.vel, -1);
        for (int p = 0; p < DK_NUM_PARAMS; p++)
            dk_set_inst_param(s.get(), inst, p, dk_inst_param(a.get(), inst, p));
        dk_set_volume(s.get(), 0.8f);
        dk_play(s.get());
        std::vector<float> only(N), other(N);
        float *one[DK_NUM_INST] = {};
        one[inst] = only.data();
        dk_render_multi(s.get(), other.data(), nullptr, one, N);
        EXPECT_EQ(stem[inst], only) << inst;
        EXPECT_GT(rms(only), 0.0) << inst;
    }
    for (int inst : {DK_CLOSED_HAT, DK_RIDE, DK_CRASH})
        EXPECT_EQ(stem[inst], std::vector<float>(N, 0.0f)) << inst;  // the clicks stay in the mix
}

TEST(Stems, AQuietHitsMixMatchesItsStem)
{
    Engine e = make_engine();
    dk_set_volume(e.get(), 1.2f);
    dk_set_inst_param(e.get(), DK_MID_TOM, DK_PARAM_LEVEL, -20.0f);
    dk_audition(e.get(), DK_MID_TOM, 127);
    std::vector<float> l(24255), r(24255), stem(24255);
    float *stems[DK_NUM_INST] = {};
    stems[DK_MID_TOM] = stem.data();
    dk_render_multi(e.get(), l.data(), r.data(), stems, 24255);
    // tanh(x) = x - x^3/3 + ...: at a peak of about 0.08 the mix is within
    // 0.3 % of the stem.
    float peak = 0.0f;
    for (size_t i = 0; i < stem.size(); i++) {
        peak = std::max(peak, std::fabs(stem[i]));
        ASSERT_NEAR(l[i], stem[i], std::fabs(stem[i]) * 0.003 + 1e-9) << i;
    }
    EXPECT_GT(peak, 0.05f);
}
