#!/usr/bin/env python3
"""Ardour, headless, bounces a session whose pattern has steps that vary
twice: the same bits both times, and the engine's.

A pattern at the session's tempo (120) with a flam, ratchets, chances and
conditions, and a humaniser and seed of its own, goes into an LV2 preset as
the plugin's saved state. ardour7-lua builds a session with a MIDI track
holding the plugin (ardour_export.lua), then a second run loads the preset
into the running plugin, sets its humanise controls to the pattern's own
values (the controls win over the humaniser a loaded pattern brings) and
saves the session. Two more runs each load the saved session and capture
two loops of the master bus as the transport rolls (ardour_common.py:
why not an export). Both captures must be the same bits, and those of
the engine's own rendering of the pattern (drumkit render) but for the
last frame, as in ardour_export.py. The pattern's render must differ from
that of the same pattern without its steps' attributes, and from that
without its humaniser, so that both are known to play.

Why the LV2 plugin and not the VST3 one (ardour_vst3.py): Ardour 7.3 hands
a VST3 plugin its position rounded to 1/1920 of a beat, so the loop runs a
few frames off Ardour's grid at a phase set by the position of the first
cycle that rolls, which has differed between runs (ardour_vst3.py's notes:
5.125 frames in most, 9.125 in some): two VST3 bounces of one session are
not always handed the same transport, and their bits would differ for that
reason alone. The LV2 plugin follows Ardour's position exactly.

The verdict is the files Ardour writes (the saved session, the captures
complete and correct), not the tools' exit status (ardour_common.py says
why).

usage: ardour_variation.py DRUMKIT_TOOL LV2_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

from ardour_common import (capture_step, finish, lua_step, read_wav, run_steps, saved_session,
                           scratch_env, write_preset)

RATE = 44100
BPM = 120
FRAMES = round(2 * 8 * 60.0 / BPM * RATE)  # two loops, [0, FRAMES)
PLUGIN_URI = "urn:tindermoss:drumkit"
KICK, SNARE, CLOSED_HAT, HIGH_TOM, CLAP = 0, 1, 2, 4, 7
# (tick, instrument, velocity)
EVENTS = sorted([(0, KICK, 120), (192, SNARE, 110), (336, CLAP, 100), (360, HIGH_TOM, 100),
                 (384, KICK, 110), (576, SNARE, 100)]
                + [(t, CLOSED_HAT, 80) for t in range(48, 768, 96)])
# (tick, instrument): chance %, condition (a, b), ratchet, flam. The hats
# play at even chances; the clap on the first of every two passes, the high
# tom on the second, four times.
STEPS = [((0, KICK), 100, (1, 1), 1, True), ((192, SNARE), 100, (1, 1), 3, False),
         ((336, CLAP), 100, (1, 2), 1, False), ((360, HIGH_TOM), 100, (2, 2), 4, True)]
STEPS += [((t, CLOSED_HAT), 50, (1, 1), 1, False) for t in range(48, 768, 96)]
SEED = 0x1234ABCD
HUMANIZE_MS, HUMANIZE_VEL = 8.0, 20
# The humanise controls: the control table's rows for them
# (plugin/controls.def), counting control input ports only.
HUMANIZE_MS_CONTROL, HUMANIZE_VEL_CONTROL = 60, 61


def pattern_image(steps=True, feel=True):
    """The pattern (dk_save's layout: the records, then the extension with
    a step chunk and a feel chunk), or without either chunk."""
    flags = 2  # quantise on, click off
    head = b"TMDK" + bytes([2, 0, BPM, 0, flags]) + struct.pack("<H", len(EVENTS))
    records = b"".join(struct.pack("<HBB", t, i, v) for t, i, v in EVENTS)
    chunks = b""
    if steps:
        step = bytes([0]) + b"".join(
            struct.pack("<HBBBBB", tick, inst, chance, a << 4 | b, ratchet, 4 if flam else 0)
            for (tick, inst), chance, (a, b), ratchet, flam in STEPS)
        chunks += b"STEP" + struct.pack("<I", len(step)) + step
    if feel:
        body = struct.pack("<IfBB", SEED, HUMANIZE_MS, HUMANIZE_VEL, 0)
        chunks += b"FEEL" + struct.pack("<I", len(body)) + body
    if not chunks:
        return head + records
    return head + records + b"TMDX" + struct.pack("<I", len(chunks)) + chunks


def session_problem(session_dir):
    root, problem = saved_session(session_dir)
    if problem:
        return problem
    for route in root.iter("Route"):
        if route.get("name") == "drums" and any(
                p.get("type") == "lv2" and p.get("unique-id") == PLUGIN_URI
                for p in route.iter("Processor")):
            return None
    return "the session has no track 'drums' with the plugin"


def render(tool, image, work, name):
    """The engine's rendering of two loops of `image` (drumkit render), mono."""
    pattern = os.path.join(work, name + ".dat")
    open(pattern, "wb").write(image)
    out = os.path.join(work, name + ".wav")
    subprocess.run([tool, "render", pattern, "-o", out, "--rate", str(RATE), "--loops", "2",
                    "--format", "f32", "--channels", "1", "--no-click", "--tail", "0"], check=True)
    return read_wav(out)[2]


def check(captures, ref, others):
    """Prints a line per check; returns the number that failed."""
    failures = 0
    (a_left, a_right), (b_left, b_right) = captures
    same = a_left == b_left and a_right == b_right
    print(f"the two bounces: {'the same bits' if same else 'different'} ({len(a_left)} frames)")
    failures += not same
    apart = max(abs(x - y) for x, y in zip(a_left, a_right))
    print(f"largest difference between left and right: {apart}")
    failures += apart != 0.0
    n = min(len(a_left), len(ref)) - 1  # the last frame starts the third pass in the plugin only
    differ = max(abs(x - y) for x, y in zip(a_left[:n], ref[:n]))
    peak = max(abs(x) for x in ref[:n])
    print(f"largest difference from the engine's rendering: {differ} (its peak {peak:.4f})")
    failures += differ != 0.0 or peak < 0.1
    for what, other in others.items():
        varies = any(x != y for x, y in zip(ref, other))
        print(f"the pattern's render {'differs from' if varies else 'is'} that without its {what}")
        failures += not varies
    return failures


def main():
    tool, lv2_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="dk_ardour_variation_")
    image = pattern_image()
    presets = os.path.join(work, "presets")
    label = write_preset(presets, PLUGIN_URI, "ci-variation", image)
    plugins = os.path.join(work, "lv2")
    os.makedirs(plugins)
    os.symlink(os.path.join(lv2_dir, "drumkit.lv2"), os.path.join(plugins, "drumkit.lv2"))
    env = scratch_env(work)
    session_dir = os.path.join(work, "session")
    env.update({
        "LV2_PATH": f"{plugins}:{presets}",
        "DK_SESSION_DIR": session_dir,
        "DK_RATE": str(RATE),
        "DK_PRESET": label,
        "DK_CONTROLS": f"{HUMANIZE_MS_CONTROL}={HUMANIZE_MS} {HUMANIZE_VEL_CONTROL}={HUMANIZE_VEL}",
    })

    def saved():
        problem = session_problem(session_dir)
        return ["saved session: " + problem] if problem else []

    here = os.path.dirname(os.path.abspath(__file__))
    wavs = [os.path.join(work, f"bounce{k}.wav") for k in (1, 2)]
    runs = run_steps(env, [lua_step(os.path.join(here, "ardour_export.lua"), "create", saved),
                           lua_step(os.path.join(here, "ardour_variation.lua"), "vary", saved)]
                     + [capture_step(env, session_dir, wav, FRAMES) for wav in wavs], work)
    if runs is None:
        return 1
    captures = [(read_wav(w)[2], read_wav(w, 1)[2]) for w in wavs]
    ref = render(tool, image, work, "varied")
    others = {"steps' attributes": render(tool, pattern_image(steps=False), work, "no_steps"),
              "humaniser": render(tool, pattern_image(feel=False), work, "no_feel")}
    return finish(runs, check(captures, ref, others), work)


if __name__ == "__main__":
    sys.exit(main())
