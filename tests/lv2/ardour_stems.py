#!/usr/bin/env python3
"""Ardour, headless, plays the multi-out drum kit plugin and exports the
kick's own output alone.

A pattern of kick, snare, closed hat and clap (tempo 120, the session's
tempo; the kick shortened to 30 % of its length) goes into an LV2 preset as
the plugin's saved state; ardour7-lua builds a session with a MIDI track
holding urn:tindermoss:drumkit#multi, sets the kick's decay control to the
same 30 % (the controls win over the kit in a loaded pattern), gives the
track all twelve plugin outputs, feeds only the kick's output to the master
bus and exports two loops to WAV while the transport rolls. The export must
be the kick's own output as the engine writes it (drumkit render --stems):
every kick within a millisecond of where the tempo puts it, sample for
sample the same, and nothing where only the other drums play.

usage: ardour_stems.py DRUMKIT_TOOL LV2_DIR

Built like ardour_export.py: the track is made in a run of ardour7-lua of
its own, its outputs in a second, and the export comes from the saved
session loaded in a third; the verdict is the files Ardour writes (the saved
session with the track, the plugin and its routing; the complete export),
not ardour7-lua's exit status.
"""
import base64
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

from ardour_export import best_lag, describe, read_wav, run_ardour, wav_problem

RATE = 44100
BPM = 120
LOOP_SECONDS = 8 * 60.0 / BPM
SECONDS = 2 * LOOP_SECONDS
FRAMES = round(SECONDS * RATE)  # the export's range, [0, FRAMES)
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


def write_preset(root, image):
    """An LV2 preset of the multi-out plugin holding the pattern as its
    state; returns its label."""
    bundle = os.path.join(root, "dk-ci-stems-preset.lv2")
    os.makedirs(bundle)
    uri = "urn:tindermoss:drumkit:ci-stems-preset"
    head = """@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
"""
    with open(os.path.join(bundle, "manifest.ttl"), "w") as f:
        f.write(head + f"""<{uri}> a pset:Preset ; lv2:appliesTo <{PLUGIN_URI}> ;
  rdfs:seeAlso <preset.ttl> .
""")
    with open(os.path.join(bundle, "preset.ttl"), "w") as f:
        f.write(head + f"""@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
<{uri}> a pset:Preset ;
  lv2:appliesTo <{PLUGIN_URI}> ;
  rdfs:label "ci-stems" ;
  state:state [
    <urn:tindermoss:drumkit#pattern> "{base64.b64encode(image).decode()}"^^xsd:base64Binary
  ] .
""")
    return "ci-stems"


def session_problem(session_dir, routed):
    """Why the saved session does not hold the track with the multi-out
    plugin (and, once routed, its twelve outputs with only the kick's
    connected, to both master inputs), or None."""
    path = os.path.join(session_dir, "drumkit.ardour")
    if not os.path.exists(path):
        return "no session file"
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return f"the session file is not readable XML: {e}"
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
    label = write_preset(presets, image)
    export_dir = os.path.join(work, "export")
    os.makedirs(export_dir)
    plugins = os.path.join(work, "lv2")
    os.makedirs(plugins)
    os.symlink(os.path.join(lv2_dir, "drumkit.lv2"), os.path.join(plugins, "drumkit.lv2"))
    env = dict(os.environ)
    env.update({
        "LV2_PATH": f"{plugins}:{presets}",
        "HOME": work,
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "DK_SESSION_DIR": os.path.join(work, "session"),
        "DK_EXPORT_DIR": export_dir,
        "DK_EXPORT_NAME": "kick",
        "DK_RATE": str(RATE),
        "DK_SECONDS": str(SECONDS),
        "DK_PRESET": label,
        "DK_KICK_DECAY_CONTROL": str(KICK_DECAY_CONTROL),
        "DK_KICK_DECAY": str(KICK_DECAY),
        "DK_OUTPUTS": str(OUTPUTS),
    })
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_stems.lua")
    wav = os.path.join(export_dir, "kick.wav")
    runs = []
    for mode in ("create", "route", "export"):
        env["DK_MODE"] = mode
        status, output = run_ardour(script, env)
        problems = []
        if status is None:  # a hang fails, whatever it left behind
            problems.append(f"ardour7-lua {describe(status)}")
        if mode != "export":
            problem = session_problem(env["DK_SESSION_DIR"], mode == "route")
            if problem:
                problems.append("saved session: " + problem)
        else:
            problem = wav_problem(wav, FRAMES)
            if problem:
                problems.append("export kick.wav: " + problem)
        if problems:
            print(output[-4000:])
            if status is not None:
                print(f"ardour ({mode}): ardour7-lua {describe(status)}")
            for p in problems:
                print(f"ardour ({mode}): {p}")
            print(f"kept for inspection: {work}")
            return 1
        runs.append((mode, status, output))

    stems = os.path.join(work, "stems")
    subprocess.run([tool, "render", pattern, "-o", os.path.join(work, "mix.wav"), "--rate", str(RATE),
                    "--loops", "2", "--format", "f32", "--no-click", "--tail", "0", "--stems", stems],
                   check=True)
    _, _, ref = read_wav(os.path.join(stems, "kick.wav"))
    failures = check(wav, ref)
    print(f"{failures} failure(s)")
    for mode, status, output in runs:
        if status == 0:
            continue
        if failures:
            print(output[-4000:])
            print(f"ardour ({mode}): ardour7-lua {describe(status)}")
        else:
            print(f"note: ardour7-lua ({mode}) {describe(status)}. That is not the verdict: "
                  "ardour7-lua is known to abort now and then in its own teardown, and the "
                  "files it wrote are complete and correct (checked above).")
    if failures:
        print(f"kept for inspection: {work}")
        return 1
    shutil.rmtree(work)
    return 0


def check(wav, ref):
    rate, channels, left = read_wav(wav)
    print(f"ardour export: {rate} Hz, {channels} channels, {len(left)} frames; reference {len(ref)} frames")
    if rate != RATE or channels != 2 or len(left) < len(ref):
        print("ardour: unexpected export format or length")
        return 1
    _, _, right = read_wav(wav, 1)
    failures = 0
    dither = 1e-3  # a few steps of 16-bit dither
    apart = max(abs(a - b) for a, b in zip(left, right))
    print(f"largest difference between left and right: {apart}")
    if apart > dither:
        failures += 1

    # Every kick of both loops where the tempo puts it, matching the engine's
    # kick output within a millisecond; its level too.
    reach, length = RATE // 100, RATE // 50
    lags = []
    for loop in range(2):
        for tick, inst, _ in EVENTS:
            start = round((loop * LOOP_SECONDS + tick * 60.0 / (BPM * 96)) * RATE)
            window = left[start:start + RATE // 20]
            peak = max(abs(x) for x in window)
            if inst != KICK:
                # Only the other drums play here: the kick's output is silent.
                print(f"inst {inst} at frame {start}: peak {peak:.5f}")
                if peak > dither:
                    failures += 1
                continue
            lag, score = best_lag(ref, left, max(0, start - RATE // 500), length, reach)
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
        print(f"offset {lag} frames; largest difference from the engine's kick output {worst:.6f} "
              f"(its peak {peak_ref:.4f})")
        if worst > dither or peak_ref < 0.1:
            failures += 1
    return failures


if __name__ == "__main__":
    sys.exit(main())
