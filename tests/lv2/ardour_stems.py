#!/usr/bin/env python3
"""Ardour, headless, plays the multi-out drum kit plugin with the kick's own
output alone feeding the master bus.

A pattern of kick, snare, closed hat and clap (tempo 120, the session's
tempo; the kick shortened to 30 % of its length) goes into an LV2 preset as
the plugin's saved state; ardour7-lua builds a session with a MIDI track
holding urn:tindermoss:drumkit#multi, sets the kick's decay control to the
same 30 % (the controls win over the kit in a loaded pattern), gives the
track all twelve plugin outputs, feeds only the kick's output to the master
bus; a third run plays two loops while the transport rolls and captures
the master bus (ardour_common.py: why not an export). The capture must be
the kick's own output as the engine writes it (drumkit render --stems):
every kick within a millisecond of where the tempo puts it, sample for
sample the same, and nothing where only the other drums play.

usage: ardour_stems.py DRUMKIT_TOOL LV2_DIR

Built like ardour_export.py: the track is made in a run of ardour7-lua of
its own, its outputs in a second, and a third plays the saved session; the
verdict is the files Ardour writes (the saved session with the track, the
plugin and its routing; the complete capture), not the tools' exit status.
"""
import os
import struct
import subprocess
import sys
import tempfile

from ardour_common import (capture_step, finish, lua_step, onset, read_wav, run_steps,
                           saved_session, scratch_env, write_preset)

RATE = 44100
BPM = 120
LOOP_SECONDS = 8 * 60.0 / BPM
SECONDS = 2 * LOOP_SECONDS
FRAMES = round(SECONDS * RATE)  # the captured range, [0, FRAMES)
PLUGIN_URI = "urn:tindermoss:drumkit#multi"
KICK, SNARE, CLOSED_HAT, CLAP = 0, 1, 2, 7
# (tick, instrument, velocity)
EVENTS = [(0, KICK, 127), (96, CLOSED_HAT, 90), (192, SNARE, 110), (288, CLOSED_HAT, 90),
          (336, CLAP, 100), (384, KICK, 120), (480, CLOSED_HAT, 90), (576, SNARE, 110),
          (672, CLOSED_HAT, 90)]
# The kick's decay control, 30 % of its natural length: the control table's
# row for it (plugin/controls.def), counting control input ports only.
KICK_DECAY_CONTROL = 19
KICK_DECAY = 30
OUTPUTS = 12  # the mix, then the ten drums
KICK_OUTPUT = 3  # the track's output that carries the kick (1-based, as Ardour names it)


def pattern_image():
    """The pattern with a kit chunk: every drum at its defaults (level 0 dB,
    tune 0, decay 100 %, pan 0) but the kick's decay."""
    flags = 2  # quantise on, click off
    head = b"TMDK" + bytes([2, 0, BPM, 0, flags]) + struct.pack("<H", len(EVENTS))
    records = b"".join(struct.pack("<HBB", t, i, v) for t, i, v in EVENTS)
    kit = b"".join(struct.pack("<4f", 0.0, 0.0, KICK_DECAY if d == KICK else 100.0, 0.0)
                   for d in range(10))
    chunk = b"KIT " + struct.pack("<I", len(kit)) + kit
    return head + records + b"TMDX" + struct.pack("<I", len(chunk)) + chunk


def session_problem(session_dir, routed):
    """Why the saved session does not hold the track with the multi-out
    plugin (and, once routed, its twelve outputs with only the kick's
    connected, to both master inputs), or None."""
    root, problem = saved_session(session_dir)
    if problem:
        return problem
    track = next((r for r in root.iter("Route") if r.get("name") == "drums"), None)
    if track is None or not any(p.get("type") == "lv2" and p.get("unique-id") == PLUGIN_URI
                                for p in track.iter("Processor")):
        return "the session has no track 'drums' with the multi-out plugin"
    if not routed:
        return None
    io = next((i for i in track.iter("IO") if i.get("direction") == "Output"), None)
    ports = [] if io is None else [p for p in io.iter("Port") if p.get("type") == "audio"]
    if len(ports) != OUTPUTS:
        return f"the track has {len(ports)} outputs, not {OUTPUTS}"
    for n, port in enumerate(ports, 1):
        others = sorted(c.get("other") for c in port.iter("Connection"))
        want = 2 if n == KICK_OUTPUT else 0
        if len(others) != want or not all(o and o.startswith("Master/") for o in others):
            return f"track output {n} is connected to {others or 'nothing'}"
    return None


def main():
    tool, lv2_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="dk_ardour_stems_")
    image = pattern_image()
    pattern = os.path.join(work, "pattern.dat")
    open(pattern, "wb").write(image)
    presets = os.path.join(work, "presets")
    label = write_preset(presets, PLUGIN_URI, "ci-stems", image)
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
        "DK_KICK_DECAY_CONTROL": str(KICK_DECAY_CONTROL),
        "DK_KICK_DECAY": str(KICK_DECAY),
        "DK_OUTPUTS": str(OUTPUTS),
    })
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_stems.lua")
    wav = os.path.join(work, "kick.wav")

    def saved(routed):
        def problems():
            problem = session_problem(session_dir, routed)
            return ["saved session: " + problem] if problem else []
        return problems

    runs = run_steps(env, [lua_step(script, "create", saved(False)), lua_step(script, "route", saved(True)),
                           capture_step(env, session_dir, wav, FRAMES)], work)
    if runs is None:
        return 1

    stems = os.path.join(work, "stems")
    subprocess.run([tool, "render", pattern, "-o", os.path.join(work, "mix.wav"), "--rate", str(RATE),
                    "--loops", "2", "--format", "f32", "--no-click", "--tail", "0", "--stems", stems],
                   check=True)
    _, _, ref = read_wav(os.path.join(stems, "kick.wav"))
    return finish(runs, check(wav, ref), work)


def check(wav, ref):
    rate, channels, left = read_wav(wav)
    print(f"ardour capture: {rate} Hz, {channels} channels, {len(left)} frames; reference {len(ref)} frames")
    if rate != RATE or channels != 2 or len(left) < len(ref):
        print("ardour: unexpected capture format or length")
        return 1
    _, _, right = read_wav(wav, 1)
    failures = 0
    # The capture holds the master bus's float samples as they are: the kick
    # output feeds both master inputs, and where the kick is silent, so is
    # its output.
    apart = max(abs(a - b) for a, b in zip(left, right))
    print(f"largest difference between left and right: {apart}")
    if apart != 0.0:
        failures += 1

    # Every kick of both loops where the tempo puts it, matching the engine's
    # kick output within a millisecond; its level too.
    lags = []
    for loop in range(2):
        for tick, inst, _ in EVENTS:
            start = round((loop * LOOP_SECONDS + tick * 60.0 / (BPM * 96)) * RATE)
            window = left[start:start + RATE // 20]
            peak = max(abs(x) for x in window)
            if inst != KICK:
                # Only the other drums play here: the kick's output is silent.
                print(f"inst {inst} at frame {start}: peak {peak}")
                if peak != 0.0:
                    failures += 1
                continue
            lag, score = onset(ref, left, start, RATE)
            ms = None if lag is None else lag * 1000.0 / RATE
            print(f"kick at frame {start}: offset {ms} ms (match {score:.4f}), peak {peak:.4f}")
            if ms is None or abs(ms) > 1.0 or score < 0.99:
                failures += 1
            else:
                lags.append(lag)
    # All of it, sample by sample at the kicks' offset: the engine's kick
    # output, nothing else. The last frame is left out: its step carries the
    # playhead onto the third pass, whose kick the plugin starts there while
    # the tool's render stops before it.
    lag = lags[0] if lags and all(x == lags[0] for x in lags) else None
    if lag is None:
        print(f"the kicks are not all at one offset: {lags}")
        failures += 1
    else:
        n = len(ref) - 1 - abs(lag)
        worst = max(abs(left[k + lag] - ref[k]) for k in range(max(0, -lag), n))
        peak_ref = max(abs(x) for x in ref)
        print(f"offset {lag} frames; largest difference from the engine's kick output {worst} "
              f"(its peak {peak_ref:.4f})")
        if worst != 0.0 or peak_ref < 0.1:
            failures += 1
    return failures


if __name__ == "__main__":
    sys.exit(main())
