#!/usr/bin/env python3
"""Ardour, headless, plays the drum kit plugin and exports the session.

A pattern (tempo 120, the session's tempo) goes into an LV2 preset as the
plugin's saved state. ardour7-lua builds a session with a MIDI track holding
the plugin and saves it; a second run loads it, loads the preset into the
running plugin, saves the session and exports two loops to WAV while the
transport rolls, the plugin following it; a third loads the saved session
and exports it again. Each export must match the engine's own rendering of
the pattern (drumkit render): every hit within a millisecond of where the
tempo puts it, and the same level. (Why the track is made in a run of its
own: ardour_export.lua.)

The verdict is the files Ardour writes (the saved session, both exports
complete and correct), not ardour7-lua's exit status: ardour7-lua now and
then aborts in its own teardown after the session is closed (a heap
assertion, seen with Ardour's bundled synth too, without this plugin). Such
an exit is printed as a note; a missing, short or wrong file still fails,
and so does an ardour7-lua that runs longer than ARDOUR_TIMEOUT.

usage: ardour_export.py DRUMKIT_TOOL LV2_DIR
"""
import base64
import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

RATE = 44100
BPM = 120
LOOP_SECONDS = 8 * 60.0 / BPM
SECONDS = 2 * LOOP_SECONDS
FRAMES = round(SECONDS * RATE)  # the export's range, [0, FRAMES)
PLUGIN_URI = "urn:tindermoss:drumkit"
# One ardour7-lua run takes a few seconds; one that has not ended after this
# long is killed and fails the test.
ARDOUR_TIMEOUT = 180
# (tick, instrument, velocity): kick 0, snare 1, closed hat 2, clap 7. The
# clap makes the two bars differ, so a loop started a bar off shows.
EVENTS = [(0, 0, 127), (96, 2, 90), (192, 1, 110), (288, 2, 90), (336, 7, 100),
          (384, 0, 127), (480, 2, 90), (576, 1, 110), (672, 2, 90)]


def pattern_image():
    flags = 2  # quantise on, click off
    head = b"TMDK" + bytes([2, 0, BPM, 0, flags]) + struct.pack("<H", len(EVENTS))
    return head + b"".join(struct.pack("<HBB", t, i, v) for t, i, v in EVENTS)


def write_preset(root, image):
    bundle = os.path.join(root, "dk-ci-preset.lv2")
    os.makedirs(bundle)
    uri = "urn:tindermoss:drumkit:ci-preset"
    with open(os.path.join(bundle, "manifest.ttl"), "w") as f:
        f.write(f"""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
<{uri}> a pset:Preset ; lv2:appliesTo <urn:tindermoss:drumkit> ; rdfs:seeAlso <preset.ttl> .
""")
    with open(os.path.join(bundle, "preset.ttl"), "w") as f:
        f.write(f"""@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
<{uri}> a pset:Preset ;
  lv2:appliesTo <urn:tindermoss:drumkit> ;
  rdfs:label "ci-groove" ;
  state:state [
    <urn:tindermoss:drumkit#pattern> "{base64.b64encode(image).decode()}"^^xsd:base64Binary
  ] .
""")
    return "ci-groove"


def wav_problem(path, frames):
    """Why the file at path is not a complete WAV file of `frames` frames
    (a writer that stopped early leaves a short file, or sizes in the header
    that the file does not hold), or None."""
    if not os.path.exists(path):
        return "missing"
    data = open(path, "rb").read()
    if len(data) < 12 or data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return f"not a WAV file ({len(data)} bytes)"
    if struct.unpack("<I", data[4:8])[0] != len(data) - 8:
        return f"the RIFF header gives {struct.unpack('<I', data[4:8])[0] + 8} bytes, the file has {len(data)}"
    pos, align, size = 12, None, None
    while pos + 8 <= len(data):
        cid, n = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        if pos + 8 + n > len(data):
            return f"the {cid.decode(errors='replace')!r} chunk is cut off"
        if cid == b"fmt " and n >= 16:
            align = struct.unpack("<H", data[pos + 20:pos + 22])[0]
        elif cid == b"data":
            size = n
        pos += 8 + n + (n & 1)
    if not align or size is None:
        return "no format or no data chunk"
    if size != frames * align:
        return f"{size // align} frames, not {frames}"
    return None


def session_problem(session_dir):
    """Why the saved session in session_dir does not hold the track with the
    plugin, or None."""
    path = os.path.join(session_dir, "drumkit.ardour")
    if not os.path.exists(path):
        return "no session file"
    try:
        root = ET.parse(path).getroot()
    except ET.ParseError as e:
        return f"the session file is not readable XML: {e}"
    for route in root.iter("Route"):
        if route.get("name") == "drums" and any(
                p.get("type") == "lv2" and p.get("unique-id") == PLUGIN_URI
                for p in route.iter("Processor")):
            return None
    return "the session has no track 'drums' with the plugin"


def run_ardour(script, env):
    """Runs ardour7-lua with the script in a process group of its own and
    returns (exit status, output); the status is negative for a signal and
    None when the run outlived ARDOUR_TIMEOUT and was killed with everything
    it started. Line-buffered output keeps what was printed before an
    abort."""
    proc = subprocess.Popen(["stdbuf", "-oL", "-eL", "ardour7-lua", script], env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, text=True, errors="replace",
                            start_new_session=True)
    try:
        out, _ = proc.communicate(timeout=ARDOUR_TIMEOUT)
        return proc.returncode, out
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        out, _ = proc.communicate()
        return None, out


def describe(status):
    if status is None:
        return f"was killed after {ARDOUR_TIMEOUT} s"
    if status < 0:
        try:
            return f"ended by signal {-status} ({signal.Signals(-status).name})"
        except ValueError:
            return f"ended by signal {-status}"
    return f"exited with status {status}"


def read_wav(path, channel=0):
    """Returns (rate, channels, one channel as floats in -1..1)."""
    data = open(path, "rb").read()
    assert data[:4] == b"RIFF" and data[8:12] == b"WAVE", path
    pos, fmt, samples = 12, None, None
    while pos + 8 <= len(data):
        cid, size = data[pos:pos + 4], struct.unpack("<I", data[pos + 4:pos + 8])[0]
        body = data[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
            if fmt[0] == 0xFFFE:  # extensible: the format tag opens the sub-format
                fmt = (struct.unpack("<H", body[24:26])[0],) + fmt[1:]
        elif cid == b"data":
            samples = body
        pos += 8 + size + (size & 1)
    tag, channels, rate, _, align, bits = fmt
    width = bits // 8
    n = len(samples) // align
    left = []
    for k in range(n):
        at = k * align + channel * width
        s = samples[at:at + width]
        if bits == 32 and tag == 3:
            v = struct.unpack("<f", s)[0]
        elif bits == 16:
            v = struct.unpack("<h", s)[0] / 32768.0
        elif bits == 24:
            v = int.from_bytes(s, "little", signed=True) / 8388608.0
        elif bits == 32:
            v = struct.unpack("<i", s)[0] / 2147483648.0
        else:
            raise ValueError(f"{path}: {bits}-bit samples")
        left.append(v)
    return rate, channels, left


def best_lag(ref, out, start, length, reach):
    """Lag of out against ref (in frames, within ±reach) that best matches
    the window ref[start:start+length], by normalised correlation."""
    window = ref[start:start + length]
    energy = sum(x * x for x in window)
    best, best_score = None, -2.0
    for lag in range(-reach, reach + 1):
        seg = out[start + lag:start + lag + length]
        if start + lag < 0 or len(seg) < length:
            continue
        e2 = sum(x * x for x in seg)
        if e2 == 0 or energy == 0:
            continue
        score = sum(a * b for a, b in zip(window, seg)) / (energy * e2) ** 0.5
        if score > best_score:
            best, best_score = lag, score
    return best, best_score


def main():
    tool, lv2_dir = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="dk_ardour_")
    image = pattern_image()
    pattern = os.path.join(work, "pattern.dat")
    open(pattern, "wb").write(image)
    presets = os.path.join(work, "presets")
    label = write_preset(presets, image)
    export_dir = os.path.join(work, "export")
    os.makedirs(export_dir)

    # Only the bundle and the preset on the plugin path (the build tree holds
    # much else that the host would try to read as bundles).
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
        "DK_RATE": str(RATE),
        "DK_SECONDS": str(SECONDS),
        "DK_PRESET": label,
    })
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_export.lua")
    exports = []
    runs = []
    # (run, whether it saves the session, whether it exports)
    for mode, saves, exports_wav in (("create", True, False), ("preset", True, True),
                                     ("reopen", False, True)):
        env.update({"DK_MODE": mode, "DK_EXPORT_NAME": mode})
        status, output = run_ardour(script, env)
        wav = os.path.join(export_dir, mode + ".wav")
        problems = []
        if status is None:  # a hang fails, whatever it left behind
            problems.append(f"ardour7-lua {describe(status)}")
        if saves:
            problem = session_problem(env["DK_SESSION_DIR"])
            if problem:
                problems.append("saved session: " + problem)
        problem = wav_problem(wav, FRAMES) if exports_wav else None
        if problem:
            problems.append(f"export {mode}.wav: {problem}")
        if problems:
            print(output[-4000:])
            if status is not None:
                print(f"ardour ({mode}): ardour7-lua {describe(status)}")
            for p in problems:
                print(f"ardour ({mode}): {p}")
            print(f"kept for inspection: {work}")
            return 1
        runs.append((mode, status, output))
        if exports_wav:
            exports.append((mode, wav))

    ref_wav = os.path.join(work, "ref.wav")
    subprocess.run([tool, "render", pattern, "-o", ref_wav, "--rate", str(RATE), "--loops", "2",
                    "--format", "f32", "--no-click", "--tail", "0"], check=True)
    _, _, ref = read_wav(ref_wav)
    failures = 0
    for mode, wav in exports:
        print(f"== {mode}: " + ("the preset loaded into the running plugin" if mode == "preset"
                                 else "the session saved and loaded again"))
        failures += check(wav, ref)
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
    rate, channels, out = read_wav(wav)
    print(f"ardour export: {rate} Hz, {channels} channels, {len(out)} frames; reference {len(ref)} frames")
    if rate != RATE or channels != 2:
        print("ardour: unexpected export format")
        return 1

    failures = 0
    # Both outputs carry the same signal.
    _, _, right = read_wav(wav, 1)
    apart = max(abs(a - b) for a, b in zip(out, right))
    print(f"largest difference between left and right: {apart}")
    if apart > 1e-3:  # a few steps of 16-bit dither, which differs per channel
        failures += 1
    # The first sound starts on the first frame, where the loop's tick 0 is.
    first = next((k for k, x in enumerate(out) if abs(x) > 1e-4), None)
    print(f"first sound in the export at frame {first}")
    if first is None or first > RATE // 1000:
        failures += 1
    # Every hit of both loops: where the tempo puts it, the export matches the
    # engine's rendering within a millisecond.
    reach, length = RATE // 100, RATE // 50
    worst = 0.0
    for loop in range(2):
        for tick, inst, vel in EVENTS:
            t = loop * LOOP_SECONDS + tick * 60.0 / (BPM * 96)
            start = round(t * RATE)
            lag, score = best_lag(ref, out, max(0, start - RATE // 500), length, reach)
            ms = None if lag is None else lag * 1000.0 / RATE
            print(f"hit inst {inst} at {t:7.4f} s: offset {ms} ms (match {score:.4f})")
            if ms is None or abs(ms) > 1.0 or score < 0.99:
                failures += 1
            else:
                worst = max(worst, abs(ms))
    # Level: the export's peak and energy match the engine's output.
    n = min(len(out), len(ref))
    peak_out = max(abs(x) for x in out[:n])
    peak_ref = max(abs(x) for x in ref[:n])
    rms_ratio = (sum(x * x for x in out[:n]) / sum(x * x for x in ref[:n])) ** 0.5
    print(f"peak export {peak_out:.4f} reference {peak_ref:.4f}; rms ratio {rms_ratio:.4f}")
    if abs(peak_out / peak_ref - 1.0) > 0.01 or abs(rms_ratio - 1.0) > 0.01:
        failures += 1
    print(f"worst onset offset {worst:.3f} ms")
    return failures


if __name__ == "__main__":
    sys.exit(main())
