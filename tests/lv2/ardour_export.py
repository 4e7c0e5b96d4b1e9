#!/usr/bin/env python3
"""Ardour, headless, plays the drum kit plugin in a session.

A pattern (tempo 120, the session's tempo) goes into an LV2 preset as the
plugin's saved state. ardour7-lua builds a session with a MIDI track holding
the plugin and saves it; a second run loads it, loads the preset into the
running plugin and saves the session. A third loads the saved session and
plays two loops while the transport rolls, the plugin following it, and
captures the master bus (ardour_common.py: why not an export): the pattern
plays from the state the plugin gave Ardour to save. The capture must be
the engine's own rendering of the pattern (drumkit render): every hit
within a millisecond of where the tempo puts it, the same level, and the
same samples. (Why the track is made in a run of its own:
ardour_export.lua.)

The verdict is the files Ardour writes (the saved session, the capture
complete and correct), not the tools' exit status (ardour_common.py says
why).

usage: ardour_export.py DRUMKIT_TOOL LV2_DIR
"""
import os
import struct
import subprocess
import sys
import tempfile

from ardour_common import (capture_step, check_mix, finish, lua_step, read_wav, run_steps,
                           saved_session, scratch_env, write_preset)

RATE = 44100
BPM = 120
LOOP_SECONDS = 8 * 60.0 / BPM
SECONDS = 2 * LOOP_SECONDS
FRAMES = round(SECONDS * RATE)  # the captured range, [0, FRAMES)
PLUGIN_URI = "urn:tindermoss:drumkit"
# (tick, instrument, velocity): kick 0, snare 1, closed hat 2, clap 7. The
# clap makes the two bars differ, so a loop started a bar off shows.
EVENTS = [(0, 0, 127), (96, 2, 90), (192, 1, 110), (288, 2, 90), (336, 7, 100),
          (384, 0, 127), (480, 2, 90), (576, 1, 110), (672, 2, 90)]


def pattern_image():
    flags = 2  # quantise on, click off
    head = b"TMDK" + bytes([2, 0, BPM, 0, flags]) + struct.pack("<H", len(EVENTS))
    return head + b"".join(struct.pack("<HBB", t, i, v) for t, i, v in EVENTS)


def session_problem(session_dir):
    """Why the saved session in session_dir does not hold the track with the
    plugin, or None."""
    root, problem = saved_session(session_dir)
    if problem:
        return problem
    for route in root.iter("Route"):
        if route.get("name") == "drums" and any(
                p.get("type") == "lv2" and p.get("unique-id") == PLUGIN_URI
                for p in route.iter("Processor")):
            return None
    return "the session has no track 'drums' with the plugin"


def main():
    tool, lv2_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="dk_ardour_")
    image = pattern_image()
    pattern = os.path.join(work, "pattern.dat")
    open(pattern, "wb").write(image)
    presets = os.path.join(work, "presets")
    label = write_preset(presets, "urn:tindermoss:drumkit", "ci-groove", image)

    # Only the bundle and the preset on the plugin path (the build tree holds
    # much else that the host would try to read as bundles).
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
    })
    wav = os.path.join(work, "capture.wav")

    def saved():
        problem = session_problem(session_dir)
        return ["saved session: " + problem] if problem else []

    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_export.lua")
    runs = run_steps(env, [lua_step(script, "create", saved), lua_step(script, "preset", saved),
                           capture_step(env, session_dir, wav, FRAMES)], work)
    if runs is None:
        return 1

    ref_wav = os.path.join(work, "ref.wav")
    subprocess.run([tool, "render", pattern, "-o", ref_wav, "--rate", str(RATE), "--loops", "2",
                    "--format", "f32", "--no-click", "--tail", "0"], check=True)
    _, _, ref = read_wav(ref_wav)
    # Every hit of both loops, where the tempo puts it.
    hits = [(loop * LOOP_SECONDS + tick * 60.0 / (BPM * 96), f"inst {inst}", 0)
            for loop in range(2) for tick, inst, _ in EVENTS]
    return finish(runs, check_mix(wav, ref, hits, RATE, exact=True), work)


if __name__ == "__main__":
    sys.exit(main())
