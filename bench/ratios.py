#!/usr/bin/env python3
"""Reads the JSON of a benchmark run and prints the ratios that the speed
goals are judged by, from the median CPU time of each benchmark."""
import json
import sys

UNIT_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
FRAME_BUDGET_US = 1e6 / 60.0


def medians(path):
    with open(path) as f:
        data = json.load(f)
    times = {}
    counters = {}
    spread = {}
    singles = {}
    for b in data["benchmarks"]:
        if b.get("error_occurred"):
            continue
        name = b.get("run_name", b["name"])
        ns = b["cpu_time"] * UNIT_NS[b.get("time_unit", "ns")]
        if b.get("run_type") == "aggregate":
            if b.get("aggregate_name") == "median":
                times[name] = ns
                counters[name] = b
            elif b.get("aggregate_name") == "cv":
                spread[name] = b["cpu_time"]
        else:
            # A run with one repetition has no aggregates: use it as is.
            singles.setdefault(name, []).append((ns, b))
    for name, runs in singles.items():
        if name not in times:
            runs.sort(key=lambda r: r[0])
            ns, b = runs[len(runs) // 2]
            times[name] = ns
            counters[name] = b
    return data.get("context", {}), times, counters, spread


def print_states(extra):
    """The save state's size and what rewind keeps of it per frame."""
    trip = extra.get("BM_state_round_trip/0")
    if trip:
        print()
        print(f"Save state: {trip['state_bytes']:.0f} bytes, of them the engine's "
              f"{trip['engine_bytes']:.0f} and {trip['reserve_bytes']:.0f} of reserve in the core's block")
    for arg, what in (("2", "a beat"), ("0", "one dense pattern")):
        b = extra.get(f"BM_rewind_frame/{arg}")
        if not b:
            continue
        ok = "met" if b["changed_max"] < 2048 else "NOT MET"
        print(f"Rewind, {what} playing: {b['changed_mean']:.0f} bytes change per frame "
              f"(at most {b['changed_max']:.0f}; goal < 2048: {ok}); RetroArch keeps about "
              f"{b['stored_mean']:.0f} (at most {b['stored_max']:.0f}): its default 20 MB hold "
              f"{b['minutes_in_20MB']:.1f} minutes")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: ratios.py BENCH_JSON")
    context, t, extra, cv = medians(sys.argv[1])

    def us(name):
        return t[name] / 1e3 if name in t else None

    clear = us("BM_floor_clear_picture")
    naive = us("BM_floor_naive_mix")
    tanh = us("BM_floor_tanhf")
    tanh_sums = us("BM_floor_tanhf_render_sums")
    block = us("BM_floor_block_mix")
    block_fma = us("BM_floor_block_mix_fma")
    r0 = us("BM_render_voices/0")
    r8 = us("BM_render_voices/8")
    r32 = us("BM_render_voices/32")
    dense = us("BM_render_dense_pattern/0")
    idle = us("BM_retro_run/pads_idle")
    playing = us("BM_retro_run/pads_playing")
    seq_idle = us("BM_retro_run/sequencer_idle")
    seq_playing = us("BM_retro_run/sequencer_playing")

    def ratio(a, b):
        if a is None or b is None or b == 0:
            return None
        return a / b

    def fmt(v, digits=2):
        return "n/a" if v is None else f"{v:.{digits}f}"

    rows = []

    def row(label, value, goal=None, limit=None, strict=False, note="", digits=2):
        if value is None or limit is None:
            verdict = ""
        else:
            verdict = "met" if (value < limit if strict else value <= limit) else "NOT MET"
        rows.append((label, fmt(value, digits), goal or "", verdict + note))

    def same_picture(name):
        # The old core's picture against today's: equal work only while equal.
        b = extra.get(name)
        if b is None or b.get("same_picture", 1) >= 1:
            return ""
        return " (pictures differ)"

    row("idle frame / buffer clear", ratio(idle, clear), "<= 3", 3.0)
    row("playing frame / (idle frame + render 32 voices)",
        ratio(playing, None if idle is None or r32 is None else idle + r32),
        "<= 1.25", 1.25)
    row("render 32 voices / naive floor", ratio(r32, naive), "<= 1.5", 1.5)
    row("render 32 voices / 735 tanhf", ratio(r32, tanh), "stretch")
    row("render 32 voices / tanhf of its own sums", ratio(r32, tanh_sums), "stretch")
    row("dense pattern / render 32 voices", ratio(dense, r32))
    row("swing 66 / straight, same sound (pair starts)",
        ratio(us("BM_render_pair_starts/1"), us("BM_render_pair_starts/0")), "<= 1.02", 1.02)
    row("dense, swing 66 / straight", ratio(us("BM_render_dense_pattern/1"), dense), "<= 1.02", 1.02)
    row("dense, swing 66, 2 muted / straight", ratio(us("BM_render_dense_pattern/2"), dense),
        "<= 1.02", 1.02)
    row("32 voices stereo, default kit / mono", ratio(us("BM_render_kit_stereo/0"), r32),
        "<= 1.03", 1.03)
    row("32 voices mono, shaped kit / default kit",
        ratio(us("BM_render_kit_mono/1"), us("BM_render_kit_mono/0")), "<= 1.8", 1.8)
    row("32 voices stereo, shaped kit / default kit",
        ratio(us("BM_render_kit_stereo/1"), us("BM_render_kit_stereo/0")), "<= 1.8", 1.8)
    row("32 voices, stereo + all stems / stereo",
        ratio(us("BM_render_kit_multi/0"), us("BM_render_kit_stereo/0")), "<= 1.5", 1.5)
    row("block floor / 735 tanhf", ratio(block, tanh), "reference")
    row("block floor with FMA / 735 tanhf", ratio(block_fma, tanh), "reference")
    for arg, what in (("0", "one dense pattern"), ("1", "sixteen full patterns")):
        row(f"state save + load / copy of its bytes, {what}",
            ratio(us(f"BM_state_round_trip/{arg}"), us(f"BM_state_copy/{arg}")), "<= 3", 3.0)
    row("frame with run-ahead of one frame / plain frame",
        ratio(us("BM_runahead_frame/1"), us("BM_runahead_frame/0")), "<= 2.2", 2.2)
    row("LV2 run(), 512-frame blocks / engine alone",
        ratio(us("BM_lv2_run/512"), us("BM_lv2_engine_alone/512")), "<= 1.05", 1.05)
    row("LV2 run(), 32-frame blocks / engine alone",
        ratio(us("BM_lv2_run/32"), us("BM_lv2_engine_alone/32")), "<= 1.3", 1.3)
    row("LV2 multi-out run(), 512-frame blocks / engine with stems",
        ratio(us("BM_lv2_multi_run/512"), us("BM_lv2_engine_multi_alone/512")), "<= 1.05", 1.05)
    row("LV2 multi-out run(), 32-frame blocks / engine with stems",
        ratio(us("BM_lv2_multi_run/32"), us("BM_lv2_engine_multi_alone/32")), "<= 1.3", 1.3)
    for plugin in ("CLAP", "VST3"):
        name = f"BM_{plugin.lower()}_process"
        row(f"{plugin} process(), 512-frame blocks / engine alone",
            ratio(us(f"{name}/512"), us("BM_lv2_engine_alone/512")), "<= 1.05", 1.05)
        row(f"{plugin} process(), 32-frame blocks / engine alone",
            ratio(us(f"{name}/32"), us("BM_lv2_engine_alone/32")), "<= 1.3", 1.3)
    passes = extra.get("BM_render_pass", {})
    row("song of 16 dense patterns / the pattern alone, a pass each",
        passes.get("song_over_alone"), "<= 1.01", 1.01, digits=3)
    varied = extra.get("BM_render_varied_pass", {})
    row("dense pattern, every step varied / plain, per hit sounded",
        varied.get("per_hit_ratio"), "<= 1.05", 1.05, digits=3)
    save_load = us("BM_save_load_largest_image")
    row("dk_save + dk_load, largest image, ms",
        None if save_load is None else save_load / 1e3, "< 2", 2.0, strict=True)
    row("dk_create, .so / at 81bbc65, before the patterns",
        ratio(us("BM_create_so/today"), us("BM_create_so/81bbc65")), "<= 1.10", 1.10)
    so_idle = us("BM_pads_idle_so/today")
    row("pads idle frame, .so / at 68aadd0",
        ratio(so_idle, us("BM_pads_idle_so/68aadd0")), "<= 1.02", 1.02,
        note=same_picture("BM_pads_idle_so/68aadd0"))
    row("pads idle frame, .so / at 2048d81",
        ratio(so_idle, us("BM_pads_idle_so/2048d81")), "<= 1.00", 1.0,
        note=same_picture("BM_pads_idle_so/2048d81"))
    row("sequencer idle frame / buffer clear", ratio(seq_idle, clear))
    row("sequencer playing frame / (seq. idle + render 32)",
        ratio(seq_playing, None if seq_idle is None or r32 is None else seq_idle + r32))

    print()
    cpu = context.get("mhz_per_cpu")
    print(f"Ratios (median CPU time of each benchmark"
          f"{', %d MHz' % cpu if cpu else ''})")
    w = max(len(r[0]) for r in rows)
    print(f"{'ratio':<{w}}  {'value':>7}  {'goal':<9}  verdict")
    for label, value, goal, verdict in rows:
        print(f"{label:<{w}}  {value:>7}  {goal:<9}  {verdict}")

    print()
    print("Frame costs (median, microseconds; one frame at 60 Hz is "
          f"{FRAME_BUDGET_US:.0f} us; cv = spread of the repetitions)")
    names = {
        "buffer clear (floor)": "BM_floor_clear_picture",
        "naive mix floor, 735 frames": "BM_floor_naive_mix",
        "735 tanhf (floor)": "BM_floor_tanhf",
        "735 tanhf of the render's sums": "BM_floor_tanhf_render_sums",
        "block mix floor": "BM_floor_block_mix",
        "block mix floor with FMA": "BM_floor_block_mix_fma",
        "dk_render, 0 voices": "BM_render_voices/0",
        "dk_render, 8 voices": "BM_render_voices/8",
        "dk_render, 32 voices": "BM_render_voices/32",
        "dk_render, dense pattern": "BM_render_dense_pattern/0",
        "dk_render, dense, swing 66": "BM_render_dense_pattern/1",
        "dk_render, pair starts, straight": "BM_render_pair_starts/0",
        "dk_render, pair starts, swing 66": "BM_render_pair_starts/1",
        "dk_render, dense, swing 66, 2 muted": "BM_render_dense_pattern/2",
        "32 voices, default kit, mono": "BM_render_kit_mono/0",
        "32 voices, default kit, stereo": "BM_render_kit_stereo/0",
        "32 voices, shaped kit, mono": "BM_render_kit_mono/1",
        "32 voices, shaped kit, stereo": "BM_render_kit_stereo/1",
        "32 voices, default kit, stereo + stems": "BM_render_kit_multi/0",
        "retro_run, pads idle": "BM_retro_run/pads_idle",
        "retro_run, pads playing": "BM_retro_run/pads_playing",
        "retro_run, sequencer idle": "BM_retro_run/sequencer_idle",
        "retro_run, sequencer playing": "BM_retro_run/sequencer_playing",
        "retro_run, pads playing, SELECT": "BM_retro_run/pads_playing_select",
        "retro_run, sequencer playing, SELECT": "BM_retro_run/sequencer_playing_select",
        "dk_load, 16395-byte image": "BM_load_full_image",
        "dk_save, 16395-byte image": "BM_save_full_image",
        "dk_save + dk_load, largest image": "BM_save_load_largest_image",
        "retro_run .so, pads idle": "BM_pads_idle_so/today",
        "retro_run .so, pads idle, at 68aadd0": "BM_pads_idle_so/68aadd0",
        "retro_run .so, pads idle, at 2048d81": "BM_pads_idle_so/2048d81",
    }
    frames = [
        ("buffer clear (floor)", clear),
        ("naive mix floor, 735 frames", naive),
        ("735 tanhf (floor)", tanh),
        ("735 tanhf of the render's sums", tanh_sums),
        ("block mix floor", block),
        ("block mix floor with FMA", block_fma),
        ("dk_render, 0 voices", r0),
        ("dk_render, 8 voices", r8),
        ("dk_render, 32 voices", r32),
        ("dk_render, dense pattern", dense),
        ("dk_render, dense, swing 66", us("BM_render_dense_pattern/1")),
        ("dk_render, pair starts, straight", us("BM_render_pair_starts/0")),
        ("dk_render, pair starts, swing 66", us("BM_render_pair_starts/1")),
        ("dk_render, dense, swing 66, 2 muted", us("BM_render_dense_pattern/2")),
        ("32 voices, default kit, mono", us("BM_render_kit_mono/0")),
        ("32 voices, default kit, stereo", us("BM_render_kit_stereo/0")),
        ("32 voices, shaped kit, mono", us("BM_render_kit_mono/1")),
        ("32 voices, shaped kit, stereo", us("BM_render_kit_stereo/1")),
        ("32 voices, default kit, stereo + stems", us("BM_render_kit_multi/0")),
        ("retro_run, pads idle", idle),
        ("retro_run, pads playing", playing),
        ("retro_run, sequencer idle", seq_idle),
        ("retro_run, sequencer playing", seq_playing),
        ("retro_run, pads playing, SELECT", us("BM_retro_run/pads_playing_select")),
        ("retro_run, sequencer playing, SELECT", us("BM_retro_run/sequencer_playing_select")),
        ("dk_load, 16395-byte image", us("BM_load_full_image")),
        ("dk_save, 16395-byte image", us("BM_save_full_image")),
        ("dk_save + dk_load, largest image", save_load),
        ("retro_run .so, pads idle", so_idle),
        ("retro_run .so, pads idle, at 68aadd0", us("BM_pads_idle_so/68aadd0")),
        ("retro_run .so, pads idle, at 2048d81", us("BM_pads_idle_so/2048d81")),
    ]
    w = max(len(f[0]) for f in frames)
    for label, v in frames:
        share = "" if v is None else f"{100.0 * v / FRAME_BUDGET_US:6.2f} % of a frame"
        noise = cv.get(names[label])
        noise = "" if noise is None else f"   cv {100.0 * noise:5.1f} %"
        print(f"{label:<{w}}  {fmt(v, 1):>9}  {share}{noise}")

    print_states(extra)

    print()
    print("dk_create (median)")
    base = None
    for rate in (44100, 96000, 384000):
        name = f"BM_create/{rate}"
        if name not in t:
            print(f"{rate:>6} Hz  n/a")
            continue
        ms = t[name] / 1e6
        audio_s = extra[name].get("audio_s")
        per_s = f"{ms / audio_s:7.2f} ms per second of audio" if audio_s else ""
        line = f"{rate:>6} Hz  {ms:8.2f} ms  {per_s}"
        if rate == 44100:
            line += "   goal < 40 ms: " + ("met" if ms < 40.0 else "NOT MET")
            base = ms
        elif base:
            growth = (ms / base) / (rate / 44100.0)
            line += f"   time ratio / rate ratio vs 44100 Hz: {growth:.2f}"
        print(line)
    # The shared libraries, today's beside the one before the patterns.
    for which in ("today", "81bbc65"):
        name = f"BM_create_so/{which}"
        v = "n/a" if name not in t else f"{t[name] / 1e6:8.2f} ms"
        print(f"{'.so, ' + which:<9}  {v}")

    print()
    print("A whole pass at 120 BPM, 240 renders of 735 frames (median)")
    for label, name in (("the dense pattern alone", "alone_ms"),
                        ("a song of 16 copies of it", "song_ms")):
        v = "n/a" if name not in passes else f"{passes[name]:8.2f} ms"
        print(f"{label:<26}  {v}")
    for label, time, hits in (("the dense pattern as it is", "plain_ms", "plain_hits"),
                              ("every step varied", "varied_ms", "varied_hits")):
        v = "n/a" if time not in varied else f"{varied[time]:8.2f} ms, {varied[hits]:6.0f} hits"
        print(f"{label:<26}  {v}")


if __name__ == "__main__":
    main()
