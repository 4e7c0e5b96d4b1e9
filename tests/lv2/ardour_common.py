"""What the Ardour tests (ardour_export.py, ardour_stems.py, ardour_vst3.py)
share: running Ardour's headless tools with a time limit in a scratch home of
their own (ardour7-lua builds and edits sessions, ardour7-export exports
them), judging each run by the files it wrote rather than by its exit
status, reading the WAV files Ardour exports and comparing them with the
engine's rendering hit by hit.

Why ardour7-export: this Ardour's Lua export object (Session:simple_export)
now and then corrupted the heap of the ardour7-lua run that used it, during
the export too (a channel broken in the written file; a file left
unfinished), with Ardour's bundled synth in place of our plugins as well.
ardour7-export, the exporter Ardour ships for sessions on the command line,
sets its export up in C++ with nothing of Lua's around it. It starts
exporting the instant the session is loaded, though, and then a MIDI
region now and then goes unheard for the whole export (3 of 51 runs): so
no test plays notes from a region. The VST3 test's notes come from a Lua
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


def export_step(session_dir, wav, frames):
    """A step that exports [0, frames) of the saved session in session_dir
    (its master bus, 16-bit WAV at the session's rate) to wav with
    ardour7-export, which rolls the transport through the session's range:
    the range is set in the saved session first, when the step is reached.
    The run is judged by the file: a complete WAV of that many frames."""
    name = os.path.basename(wav)

    def judge():
        problem = wav_problem(wav, frames)
        return [f"export {name}: {problem}"] if problem else []

    def make():
        set_session_range(session_dir, frames)
        return "export " + name, ["ardour7-export", "-o", wav, session_dir, "drumkit"], {}, judge
    return make


def run_steps(env, steps, work):
    """Runs the steps (from lua_step and export_step) one after the other.
    Each is set up when it is reached, so that an export step sets the range
    in the session the runs before it saved; its judge() returns the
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


def set_session_range(session_dir, frames):
    """Sets the range of the saved session (drumkit.ardour in session_dir)
    to [0, frames), replacing any it has: the range ardour7-export exports.
    This Ardour's Lua cannot set it, and a session without regions has
    none."""
    path = os.path.join(session_dir, "drumkit.ardour")
    tree = ET.parse(path)
    root = tree.getroot()
    # Positions are saved in superclock ticks, a whole number per frame at
    # every rate Ardour offers.
    ticks = int(root.find("TempoMap").get("superclocks-per-second")) // int(root.get("sample-rate"))
    locations = root.find("Locations")
    for loc in locations.findall("Location"):
        if "IsSessionRange" in loc.get("flags", ""):
            locations.remove(loc)
    ident = root.get("id-counter")
    root.set("id-counter", str(int(ident) + 1))
    ET.SubElement(locations, "Location", {
        "id": ident, "name": "session", "start": "a0", "end": f"a{frames * ticks}",
        "flags": "IsSessionRange", "locked": "0", "timestamp": "0", "cue": "0"})
    tree.write(path, encoding="UTF-8", xml_declaration=True)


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


def check_export(wav, ref, hits, rate):
    """Compares an export of the stereo mix with the engine's rendering of
    the same (ref, mono, at the export's rate): both channels alike, the
    first sound within a millisecond of the first frame, every hit within a
    millisecond of where the tempo puts it and matching the reference's
    sound there, and the same peak and energy. hits: (seconds, label,
    shift) for each hit, seconds where the reference has it and shift how
    many frames (a fraction too) that lies after the tempo's grid. Prints a
    line per check; returns the number that failed."""
    got_rate, channels, out = read_wav(wav)
    print(f"ardour export: {got_rate} Hz, {channels} channels, {len(out)} frames; "
          f"reference {len(ref)} frames")
    if got_rate != rate or channels != 2:
        print("ardour: unexpected export format")
        return 1

    failures = 0
    _, _, right = read_wav(wav, 1)
    apart = max(abs(a - b) for a, b in zip(out, right))
    print(f"largest difference between left and right: {apart}")
    if apart > 1e-3:  # a few steps of 16-bit dither, which differs per channel
        failures += 1
    first = next((k for k, x in enumerate(out) if abs(x) > 1e-4), None)
    print(f"first sound in the export at frame {first}")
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
    print(f"peak export {peak_out:.4f} reference {peak_ref:.4f} (ratio {peak_out / peak_ref:.4f}); "
          f"rms ratio {rms_ratio:.4f}")
    if abs(peak_out / peak_ref - 1.0) > 0.01 or abs(rms_ratio - 1.0) > 0.01:
        failures += 1
    print(f"worst onset offset {worst:.3f} ms")
    return failures
