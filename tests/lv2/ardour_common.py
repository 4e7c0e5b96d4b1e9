"""What the Ardour tests (ardour_export.py, ardour_stems.py, ardour_vst3.py)
share: running Ardour's headless tools with a time limit in a scratch home of
their own (ardour7-lua builds, edits and plays sessions), judging each run by
the files it wrote rather than by its exit status, capturing what a session's
master bus plays, reading WAV files and comparing them with the engine's
rendering hit by hit.

Why a capture and not an export: this Ardour's exporter corrupts its own
heap now and then, ardour7-export and the Lua export object
(Session:simple_export) alike, and with it the file it writes: the right
channel's first samples replaced with garbage in every other cycle, the
whole export a few frames early, or an abort (about 1 export in 30 with no
plugin of ours in the session, 1 in 10 with the drum kit on a track, under
load; never in a valgrind run, which serialises the threads). So the tests
do not export. ardour_capture.lua loads the saved session, appends a tap
to the master bus (TAP_SCRIPT, a Lua DSP processor of the test's own, for
that run only) and rolls the transport from the session start (or a frame
the test names) in real time;
the tap keeps every frame the master bus puts out at its place on the
timeline, and the script writes them to a float WAV file. That is what an
export of the master bus holds, without the exporter: in 180 runs of the
three tests under the same load (six at a time) every capture was complete
and the engine's rendering sample for sample.

Why no MIDI region: a session that starts playing the instant it is loaded
now and then leaves a region's notes unheard (3 of 51 ardour7-export runs),
so no test plays notes from a region. The VST3 test's notes come from a Lua
DSP processor in the track, ahead of the plugin (ardour_vst3.py).

Why the files and not the exit status: a run that wrote a complete, correct
file and then failed to end cleanly says nothing about the plugin; such an
exit is printed as a note. A missing, short or wrong file still fails, and
so does a tool that runs longer than ARDOUR_TIMEOUT.
"""
import base64
import os
import shutil
import signal
import struct
import subprocess
import xml.etree.ElementTree as ET

# One run of a tool takes a few seconds; one that has not ended after this
# long is killed and fails the test.
ARDOUR_TIMEOUT = 180
HERE = os.path.dirname(os.path.abspath(__file__))


def scratch_env(work):
    """The environment for Ardour and its tools with every per-user folder
    (configuration, caches such as the VST3 plugin cache, data such as
    presets) inside `work`, so that nothing of the user's is read or
    touched."""
    env = dict(os.environ)
    env.update({
        "HOME": work,
        "XDG_CONFIG_HOME": os.path.join(work, "config"),
        "XDG_CACHE_HOME": os.path.join(work, "cache"),
        "XDG_DATA_HOME": os.path.join(work, "data"),
    })
    return env


def run_ardour(argv, env):
    """Runs one of Ardour's tools (argv) in a process group of its own and
    returns (exit status, output); the status is negative for a signal and
    None when the run outlived ARDOUR_TIMEOUT and was killed with everything
    it started. Line-buffered output keeps what was printed before an
    abort."""
    proc = subprocess.Popen(["stdbuf", "-oL", "-eL"] + argv, env=env,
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


def lua_step(script, mode, judge):
    """A step that runs the Lua script in ardour7-lua with DK_MODE=mode."""
    return lambda: (mode, ["ardour7-lua", script], {"DK_MODE": mode}, judge)


# The tap on the master bus (ardour_capture.lua adds it): it passes the
# audio through and keeps the first FRAMES frames the master bus plays from
# the timeline's frame START on (where the transport starts rolling), each
# at its place on the timeline. The master bus runs ahead of the transport
# position by the output latency Ardour aligns the session to, as the tracks
# do (ardour_vst3.py's note source). Before the first cycle that rolls,
# Ardour plays those frames from the session start as a pre-roll with the
# transport not yet rolling: the tap keeps the last stopped cycles' audio and
# puts as much of it as the first rolling cycle lies after START in front
# of it. Shared memory: word 0 becomes 1 once all FRAMES frames are
# kept; the left channel's frames follow, then the right's.
TAP = "drumkit test tap"
TAP_SCRIPT = """ardour {
  ["type"] = "dsp", name = "%(name)s", category = "Utility", license = "ISC",
  author = "drumkit tests", description = [[Keeps the frames the master bus plays from the session start]]
}
local FRAMES = %(frames)d
local START = %(start)d
local RING = 16384
local ring = { {}, {} }
local ring_at = 0
local rolled = false
function dsp_ioconfig ()
  return { { audio_in = 2, audio_out = 2 } }
end
function dsp_init (rate)
  self:shmem ():allocate (1 + 2 * FRAMES)
  self:shmem ():clear ()
end
local function keep (buf, c, t, v)
  t = t - START
  if t >= 0 and t < FRAMES then buf[(c - 1) * FRAMES + t + 1] = v end
end
function dsp_run (ins, outs, n_samples)
  for c = 1, 2 do
    if ins[c] ~= outs[c] then ARDOUR.DSP.copy_vector (outs[c], ins[c], n_samples) end
  end
  if not Session:transport_rolling () then
    if rolled then return end
    for c = 1, 2 do
      local a = ins[c]:array ()
      for i = 1, n_samples do ring[c][(ring_at + i - 1) %% RING] = a[i] end
    end
    ring_at = ring_at + n_samples
    return
  end
  local from = Session:transport_sample () + Session:worst_output_latency ()
  local buf = self:shmem ():to_float (1):array ()
  if not rolled then
    rolled = true
    for c = 1, 2 do
      for k = 1, math.min (from - START, ring_at, RING) do keep (buf, c, from - k, ring[c][(ring_at - k) %% RING]) end
    end
  end
  for c = 1, 2 do
    local a = ins[c]:array ()
    for i = 1, n_samples do keep (buf, c, from + i - 1, a[i]) end
  end
  if from + n_samples >= START + FRAMES then self:shmem ():atomic_set_int (0, 1) end
end
"""


def capture_step(env, session_dir, wav, frames, start=0):
    """A step that plays the saved session in session_dir from its frame
    `start` (its start by default) and writes the first `frames` frames its
    master bus puts out to wav (32-bit float stereo at the session's rate):
    ardour_capture.lua with the tap (TAP_SCRIPT) in the scratch home's
    scripts folder. The run is judged by the file: a complete WAV of that
    many frames."""
    name = os.path.basename(wav)

    def judge():
        problem = wav_problem(wav, frames)
        return [f"capture {name}: {problem}"] if problem else []

    def make():
        scripts = os.path.join(env["XDG_CONFIG_HOME"], "ardour7", "scripts")
        os.makedirs(scripts, exist_ok=True)
        with open(os.path.join(scripts, "dk_tap.lua"), "w") as f:
            f.write(TAP_SCRIPT % {"name": TAP, "frames": frames, "start": start})
        extra = {"DK_SESSION_DIR": session_dir, "DK_CAPTURE": wav, "DK_FRAMES": str(frames),
                 "DK_START": str(start), "DK_TAP": TAP}
        return "capture " + name, ["ardour7-lua", os.path.join(HERE, "ardour_capture.lua")], extra, judge
    return make


def run_steps(env, steps, work):
    """Runs the steps (from lua_step and capture_step) one after the other.
    Each is set up when it is reached; its judge() returns the
    problems it finds in the files that run wrote (an empty list when they
    are right). Returns the runs as (name, tool, exit status, output), or
    None after printing the output and the problems of the first run that
    failed."""
    runs = []
    for make in steps:
        name, argv, extra, judge = make()
        status, output = run_ardour(argv, dict(env, **extra))
        problems = []
        if status is None:  # a hang fails, whatever it left behind
            problems.append(f"{argv[0]} {describe(status)}")
        problems += judge()
        if problems:
            print(output[-4000:])
            if status is not None:
                print(f"ardour ({name}): {argv[0]} {describe(status)}")
            for p in problems:
                print(f"ardour ({name}): {p}")
            print(f"kept for inspection: {work}")
            return None
        runs.append((name, argv[0], status, output))
    return runs


def finish(runs, failures, work):
    """Prints the verdict and how each run ended, removes the scratch folder
    when everything passed and returns the exit status."""
    print(f"{failures} failure(s)")
    for name, tool, status, output in runs:
        if status == 0:
            continue
        if failures:
            print(output[-4000:])
            print(f"ardour ({name}): {tool} {describe(status)}")
        else:
            print(f"note: {tool} ({name}) {describe(status)}. That is not the verdict: "
                  "the files it wrote are complete and correct (checked above).")
    if failures:
        print(f"kept for inspection: {work}")
        return 1
    shutil.rmtree(work)
    return 0


def write_preset(folder, plugin_uri, label, image):
    """An LV2 preset bundle in `folder` for the plugin `plugin_uri`, named
    `label`, holding the pattern `image` as its state; returns the label."""
    bundle = os.path.join(folder, f"dk-{label}.lv2")
    os.makedirs(bundle)
    uri = f"urn:tindermoss:drumkit:{label}"
    head = """@prefix lv2: <http://lv2plug.in/ns/lv2core#> .
@prefix pset: <http://lv2plug.in/ns/ext/presets#> .
@prefix rdfs: <http://www.w3.org/2000/01/rdf-schema#> .
"""
    with open(os.path.join(bundle, "manifest.ttl"), "w") as f:
        f.write(head + f"""<{uri}> a pset:Preset ; lv2:appliesTo <{plugin_uri}> ;
  rdfs:seeAlso <preset.ttl> .
""")
    with open(os.path.join(bundle, "preset.ttl"), "w") as f:
        f.write(head + f"""@prefix state: <http://lv2plug.in/ns/ext/state#> .
@prefix xsd: <http://www.w3.org/2001/XMLSchema#> .
<{uri}> a pset:Preset ;
  lv2:appliesTo <{plugin_uri}> ;
  rdfs:label "{label}" ;
  state:state [
    <urn:tindermoss:drumkit#pattern> "{base64.b64encode(image).decode()}"^^xsd:base64Binary
  ] .
""")
    return label


def saved_session(session_dir):
    """(the saved session's XML root, None), or (None, why it cannot be
    read)."""
    path = os.path.join(session_dir, "drumkit.ardour")
    if not os.path.exists(path):
        return None, "no session file"
    try:
        return ET.parse(path).getroot(), None
    except ET.ParseError as e:
        return None, f"the session file is not readable XML: {e}"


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


def onset(ref, out, frame, rate):
    """Where the hit at `frame` of the reference lies in out: (offset in
    frames or None, match score), from a 20 ms window that opens 2 ms before
    it, searched 10 ms either way."""
    return best_lag(ref, out, max(0, frame - rate // 500), rate // 50, rate // 100)


def check_mix(wav, ref, hits, rate, exact=False):
    """Compares a capture of the stereo mix with the engine's rendering of
    the same (ref, mono, at the capture's rate): both channels the same,
    the first sound within a millisecond of the first frame, every hit within
    a millisecond of where the tempo puts it and matching the reference's
    sound there, and the same peak and energy. hits: (seconds, label,
    shift) for each hit, seconds where the reference has it and shift how
    many frames (a fraction too) that lies after the tempo's grid. exact:
    the capture must also be the reference sample for sample, all but its
    last frame (whose step carries the playhead onto the next pass, whose
    first hit the plugin starts there while the reference stops before it).
    Prints a line per check; returns the number that failed."""
    got_rate, channels, out = read_wav(wav)
    print(f"ardour capture: {got_rate} Hz, {channels} channels, {len(out)} frames; "
          f"reference {len(ref)} frames")
    if got_rate != rate or channels != 2:
        print("ardour: unexpected capture format")
        return 1

    failures = 0
    _, _, right = read_wav(wav, 1)
    apart = max(abs(a - b) for a, b in zip(out, right))
    print(f"largest difference between left and right: {apart}")
    if apart != 0.0:  # the plugin plays one signal on both channels, and Ardour passes it on
        failures += 1
    first = next((k for k, x in enumerate(out) if abs(x) > 1e-4), None)
    print(f"first sound in the capture at frame {first}")
    if first is None or first > rate // 1000:
        failures += 1
    worst = 0.0
    for seconds, label, shift in hits:
        lag, score = onset(ref, out, round(seconds * rate), rate)
        ms = None if lag is None else (lag + shift) * 1000.0 / rate
        print(f"hit {label} at {seconds - shift / rate:7.4f} s: offset "
              f"{'none' if ms is None else f'{ms:.3f}'} ms (match {score:.4f})")
        if ms is None or abs(ms) > 1.0 or score < 0.99:
            failures += 1
        else:
            worst = max(worst, abs(ms))
    n = min(len(out), len(ref))
    peak_out = max(abs(x) for x in out[:n])
    peak_ref = max(abs(x) for x in ref[:n])
    rms_ratio = (sum(x * x for x in out[:n]) / sum(x * x for x in ref[:n])) ** 0.5
    print(f"peak capture {peak_out:.4f} reference {peak_ref:.4f} (ratio {peak_out / peak_ref:.4f}); "
          f"rms ratio {rms_ratio:.4f}")
    if abs(peak_out / peak_ref - 1.0) > 0.01 or abs(rms_ratio - 1.0) > 0.01:
        failures += 1
    differ = max(abs(a - b) for a, b in zip(out[:n - 1], ref[:n - 1]))
    print(f"largest difference from the reference: {differ}")
    if exact and differ != 0.0:
        failures += 1
    print(f"worst onset offset {worst:.3f} ms")
    return failures
