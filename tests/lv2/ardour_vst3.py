#!/usr/bin/env python3
"""Ardour, headless, plays the VST3 drum kit from MIDI notes and from its
own loop, following Ardour's tempo.

Headless Ardour lists a VST3 plugin only once ardour-vst3-scanner has put
the bundle into its plugin cache, so the scanner runs first, on the build's
bundle, with a cache of this test's own (every per-user folder lies in the
scratch folder: the user's cache is never touched, and no stale cache can
hide a rebuilt plugin).

Two runs of ardour7-lua (ardour_vst3.lua): the first makes a session at
140 bpm with a MIDI track holding the plugin, a note source ahead of it
and the plugin's Volume at 0.75, and saves it. The test then puts a
pattern (at its own tempo of 100 bpm) into the plugin's state in the saved
session, as DPF's state value "pattern" in the VST3 state chunk, where a
save of a plugin that held it would have left it. The second run loads
the session, sets the Snare tune to +6 semitones in the running plugin and
saves the session. A third run loads that session as it is, plays two
loops while the transport rolls and captures the master bus
(ardour_common.py: why not an export): the pattern comes back from the
state the plugin gave Ardour to save, the parameters from it and from
Ardour's own parameter values.

The note source is a Lua DSP script of the test's own (NOTE_SCRIPT, in
the scratch home's scripts folder; the session keeps a copy): in Ardour's
process thread it puts each note into the track's MIDI at its frame while
the transport rolls, and the plugin gets it as it would get a region's
note. A MIDI region would be read from disk, and a session that plays
the instant it is loaded now and then plays none of it (ardour_common.py).
The track is processed ahead of the transport position by the output
latency Ardour aligns it to (256 frames with this backend), so the script
adds that latency: the notes land on their frames, as a region's would.

Why not a VST3 preset loaded into the running plugin (as the LV2 test
does): Ardour 7.3 deadlocks there. VST3Plugin::load_preset holds the
plugin's lock while it hands the preset to the plugin, and DPF's setState
ends by telling the host that parameter values changed
(restartComponent), which takes the same lock from a thread other than
the audio thread: ardour7-lua hangs in load_preset (seen with gdb).
Loading a session does not hold that lock.

The song from bar 17: the test then puts a song of four patterns (SONG)
into the plugin's state in the saved session, a fourth run loads it and
switches the plugin's Song mode on and saves, and a fifth captures what
the master bus plays from bar 17 on: the song's beat 64, the middle of
its second entry (ardour_common.py's capture from a start frame).

Each capture must match the engine's rendering of the same: the pattern
(or the song) loaded, the volume, tune and song mode set, the loop
following a host at 140 bpm (from bar 17 for the song), and each note hit
at its frame (the engine library driven through ctypes, as the plugin
drives it). Every hit, the loop's and the notes',
within a millisecond of where the tempo puts it and sounding as
the reference does there, and the same level. The loop runs a few frames
behind Ardour's grid (Engine.loop_phase says why); the reference's loop
runs at the phase measured in the capture, and that phase counts in each
loop hit's offset.
The saved sessions are checked too: the tempo, the track with the note
source and the plugin, and in the plugin's state the pattern's events and both
parameter values (then the song and song mode).

The verdict is the files Ardour writes, not the tools' exit status
(ardour_common.py says why).

usage: ardour_vst3.py VST3_BUNDLE ENGINE_LIBRARY
(the build's drumkit.vst3 and the engine's shared library)
"""
import base64
import ctypes
import glob
import math
import os
import struct
import subprocess
import sys
import tempfile

from ardour_common import (capture_step, check_mix, finish, lua_step, read_wav, run_steps,
                           saved_session, scratch_env)

RATE = 44100
BPM = 140  # the session's tempo: a beat is 18900 frames, a sixteenth 4725
PATTERN_BPM = 100  # the pattern's own tempo, which following Ardour replaces
LOOP_SECONDS = 8 * 60.0 / BPM
SECONDS = 2 * LOOP_SECONDS
FRAMES = round(SECONDS * RATE)  # the captured range, [0, FRAMES)
# The VST3 class id as Ardour writes it (dpf/DistrhoPluginInfo.h).
VST3_UID = "2046504473616C636B446D7400000000"
SCANNER = "/usr/lib/ardour7/ardour-vst3-scanner"
KICK, SNARE, CLOSED_HAT, CLAP = 0, 1, 2, 7
# The loop: (tick, instrument, velocity). The clap makes the two bars
# differ, so a loop started a bar off shows.
EVENTS = [(0, KICK, 127), (96, CLOSED_HAT, 90), (192, SNARE, 110), (288, CLOSED_HAT, 90),
          (336, CLAP, 100), (384, KICK, 127), (480, CLOSED_HAT, 90), (576, SNARE, 110),
          (672, CLOSED_HAT, 90)]
# The song (the same as the plugin tests' song, tests/plugin_reference.h):
# per pattern its length, scale and (instrument, step) pairs, and the
# song's entries as (pattern, repeats). Entry 2 plays pattern 2 from beat
# 16 to 76 in passes of ten beats, so bar 17 (beat 64) lies eight beats into
# its fifth pass, on its low tom; the capture runs to beat 78, through the
# last pass and into entry 3 (pattern 3, from beat 76).
LOW_TOM, HIGH_TOM, OPEN_HAT, MID_TOM, RIDE = 6, 4, 3, 5, 9
SONG = [
    (16, 4, [(KICK, 0)] + [(CLOSED_HAT, s) for s in range(2, 16, 2)]),
    (40, 4, [(SNARE, 0), (LOW_TOM, 8), (LOW_TOM, 16), (LOW_TOM, 24), (LOW_TOM, 32), (OPEN_HAT, 20)]),
    (12, 3, [(CLAP, 0), (HIGH_TOM, 3), (HIGH_TOM, 6), (HIGH_TOM, 9)]),
    (32, 8, [(RIDE, 0), (MID_TOM, 8), (MID_TOM, 16), (MID_TOM, 24)] + [(CLOSED_HAT, s) for s in (4, 12, 20, 28)]),
]
SONG_ENTRIES = [(0, 4), (1, 6), (2, 1), (3, 1)]
SONG_START_BEAT = 64  # bar 17
SONG_BEATS = 14
SONG_START = SONG_START_BEAT * 60 * RATE // BPM  # 1209600: a whole number of frames at 140 bpm
SONG_FRAMES = SONG_BEATS * 60 * RATE // BPM


def song_hits():
    """(beat, instrument, pattern) of every hit the song plays in the
    captured beats, and the beats where its passes start there."""
    hits, passes, at = [], [], 0.0
    while at < SONG_START_BEAT + SONG_BEATS:
        for pattern, repeats in SONG_ENTRIES:
            length, scale, steps = SONG[pattern]
            for _ in range(repeats):
                if SONG_START_BEAT <= at < SONG_START_BEAT + SONG_BEATS:
                    passes.append((at, pattern))
                for inst, step in steps:
                    beat = at + step / scale
                    if SONG_START_BEAT <= beat < SONG_START_BEAT + SONG_BEATS:
                        hits.append((beat, inst, pattern))
                at += length / scale
    return sorted(hits), passes


# The notes: (beat from the session start, General MIDI note, velocity),
# over both loops, between the loop's hits.
NOTES = [(1.5, 36, 100), (3.75, 38, 90), (5.5, 42, 80), (6.25, 46, 100),
         (9.25, 45, 110), (10.5, 50, 100), (12.75, 38, 70), (14.5, 43, 120)]
NOTE_SOURCE = "drumkit test notes"
# The note source: each note, {frame, note, velocity}, is sent on MIDI
# channel 10 in the cycle that holds its frame.
NOTE_SCRIPT = """ardour {
  ["type"] = "dsp", name = "%(name)s", category = "Utility", license = "ISC",
  author = "drumkit tests", description = [[Fixed drum notes at fixed frames while the transport rolls]]
}
local NOTES = { %(notes)s }
function dsp_ioconfig ()
  return { { midi_in = 1, midi_out = 1, audio_in = 0, audio_out = 0 } }
end
function dsp_run (_, _, n_samples)
  if not Session:transport_rolling () then return end
  local from = Session:transport_sample () + Session:worst_output_latency ()
  local k = 1
  for _, n in ipairs (NOTES) do
    if n[1] >= from and n[1] < from + n_samples then
      midiout[k] = { time = n[1] - from + 1, data = { 0x99, n[2], n[3] } }
      k = k + 1
    end
  end
end
"""


def note_frame(beat):
    return round(beat * 60.0 / BPM * RATE)


# Parameter values that VST3's normalised single-precision values carry
# exactly (0.5 and 0.75 of their ranges).
VOLUME = 0.75
SNARE_TUNE = 6.0


def pattern_image():
    flags = 2  # quantise on, click off
    head = b"TMDK" + bytes([2, 0, PATTERN_BPM, 0, flags]) + struct.pack("<H", len(EVENTS))
    return head + b"".join(struct.pack("<HBB", t, i, v) for t, i, v in EVENTS)


def image_events(image):
    """The (tick, instrument, velocity) records of a pattern image."""
    count = struct.unpack("<H", image[9:11])[0]
    return [struct.unpack("<HBB", image[11 + 4 * k:15 + 4 * k]) for k in range(count)]


# A VST3 state as Ardour keeps it (base64 in the session's <chunk>): a
# header with the class id and where the chunk list lies, the chunks, then
# the list of (id, offset, size). DPF's component state ("Comp") is
# zero-separated text: its state values between __dpf_state_begin__ and
# __dpf_state_end__, then its parameters by symbol, then the byte 0xFE.
def vst3_state(comp):
    head = b"VST3" + struct.pack("<i", 1) + VST3_UID.encode() + struct.pack("<q", 48 + len(comp))
    return head + comp + b"List" + struct.pack("<i", 1) + b"Comp" + struct.pack("<qq", 48, len(comp))


def component_state(state):
    """DPF's component state out of Ardour's VST3 state, or a string that
    says why it is not there."""
    if state[:4] != b"VST3" or state[8:40] != VST3_UID.encode():
        return "not a VST3 state of the plugin"
    at = struct.unpack("<q", state[40:48])[0]
    if state[at:at + 4] != b"List":
        return "no chunk list"
    for k in range(struct.unpack("<i", state[at + 4:at + 8])[0]):
        entry = state[at + 8 + 20 * k:at + 28 + 20 * k]
        offset, size = struct.unpack("<qq", entry[4:20])
        if entry[:4] == b"Comp":
            return state[offset:offset + size]
    return "no component state"


def dpf_state(state):
    """(state values, parameters) from Ardour's VST3 state, or a string that
    says why it cannot be read."""
    comp = component_state(state)
    if isinstance(comp, str):
        return comp
    fields = comp.split(b"\xfe")[0].split(b"\0")
    values, params, section, k = {}, {}, None, 0
    while k < len(fields):
        f = fields[k].decode(errors="replace")
        if f in ("__dpf_state_begin__", "__dpf_parameters_begin__"):
            section = values if f == "__dpf_state_begin__" else params
        elif f in ("__dpf_state_end__", "__dpf_parameters_end__"):
            section = None
        elif section is not None and k + 1 < len(fields):
            section[f] = fields[k + 1].decode(errors="replace")
            k += 1
        k += 1
    return values, params


def put_pattern(session_dir, image):
    """Replaces the pattern in the plugin's state in the saved session with
    `image`; returns a problem or None."""
    path = os.path.join(session_dir, "drumkit.ardour")
    text = open(path, encoding="utf-8").read()
    start = text.find("<chunk>")
    end = text.find("</chunk>", start)
    if start < 0 or end < 0 or text.count("<chunk>") != 1:
        return "the session holds no single plugin state chunk"
    comp = component_state(base64.b64decode(text[start + 7:end]))
    if isinstance(comp, str):
        return "the plugin's state: " + comp
    head, sep, rest = comp.partition(b"\0pattern\0")
    if not sep:
        return "the plugin's state has no pattern value"
    comp = head + sep + base64.b64encode(image) + rest[rest.index(b"\0"):]
    chunk = base64.b64encode(vst3_state(comp)).decode()
    with open(path, "w", encoding="utf-8") as f:
        f.write(text[:start + 7] + chunk + text[end:])
    return None


def scan(bundle, env):
    """Puts the bundle into the plugin cache of the scratch home; returns a
    problem or None."""
    scan_env = dict(env)
    scan_env["LD_LIBRARY_PATH"] = ":".join(
        p for p in (os.path.dirname(SCANNER), env.get("LD_LIBRARY_PATH")) if p)
    run = subprocess.run([SCANNER, "-f", bundle], env=scan_env, stdin=subprocess.DEVNULL,
                         capture_output=True, text=True, errors="replace", timeout=120)
    caches = glob.glob(os.path.join(env["XDG_CACHE_HOME"], "ardour7", "vst", "*.v3i"))
    if run.returncode != 0 or not any(VST3_UID in open(c).read() for c in caches):
        print(run.stdout[-4000:], run.stderr[-4000:])
        return f"ardour-vst3-scanner (status {run.returncode}) left no cache entry for {VST3_UID}"
    print(f"ardour-vst3-scanner: {os.path.basename(bundle)} cached")
    return None


def session_problems(session_dir, saved_pattern, song=None):
    """What the saved session lacks: the tempo, the track with the note
    source and the plugin after it, the volume in the plugin's state, and
    once the plugin has had the pattern, its events and the snare tune; with
    `song` (the engine, to read the image), the song in the plugin's state
    and song mode on."""
    root, problem = saved_session(session_dir)
    if problem:
        return [problem]
    problems = []
    tempos = [t.get("npm") for t in root.iter("Tempo")]
    if tempos != [str(BPM)]:
        problems.append(f"the session's tempos are {tempos}, not [{BPM}]")
    route = next((r for r in root.iter("Route") if r.get("name") == "drums"), None)
    procs = [] if route is None else [(p.get("type"), p.get("name"), p.get("unique-id"))
                                      for p in route.iter("Processor")
                                      if p.get("type") in ("luaproc", "vst3")]
    if len(procs) != 2 or procs[0][:2] != ("luaproc", NOTE_SOURCE) or procs[1][::2] != ("vst3", VST3_UID):
        return problems + [f"the track 'drums' holds {procs}, not the note source and the VST3 plugin"]
    plugin = [p for p in route.iter("Processor") if p.get("type") == "vst3"][0]
    chunk = next(plugin.iter("chunk"), None)
    state = dpf_state(base64.b64decode(chunk.text or "")) if chunk is not None else "no chunk"
    if isinstance(state, str):
        return problems + ["the plugin's state: " + state]
    values, params = state
    want = {"volume": VOLUME}
    if song:
        want.update({"snare_tune": SNARE_TUNE, "song": 1.0})
        try:
            image = base64.b64decode(values.get("pattern", ""), validate=True)
        except ValueError:
            image = b""
        entries = song.song_entries(image)
        if entries != SONG_ENTRIES:
            problems.append(f"the song in the plugin's state has the entries {entries}, not {SONG_ENTRIES}")
    elif saved_pattern:
        want["snare_tune"] = SNARE_TUNE
        try:
            events = image_events(base64.b64decode(values.get("pattern", ""), validate=True))
        except (ValueError, struct.error):
            events = None
        if events != EVENTS:
            problems.append(f"the pattern in the plugin's state is {values.get('pattern')!r}")
    for symbol, value in want.items():
        try:
            ok = abs(float(params.get(symbol)) - value) < 1e-4
        except (TypeError, ValueError):
            ok = False
        if not ok:
            problems.append(f"the plugin's state holds {symbol} = {params.get(symbol)}, not {value}")
    return problems


class Engine:
    """The engine library, through ctypes."""

    def __init__(self, library):
        dk = self.dk = ctypes.CDLL(library)
        dk.dk_create.restype = ctypes.c_void_p
        dk.dk_create.argtypes = [ctypes.c_double]
        dk.dk_destroy.argtypes = [ctypes.c_void_p]
        dk.dk_load.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_size_t]
        dk.dk_set_volume.argtypes = [ctypes.c_void_p, ctypes.c_float]
        dk.dk_set_inst_param.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_float]
        dk.dk_host_sync.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_double, ctypes.c_double]
        dk.dk_hit.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        dk.dk_render.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_void_p, ctypes.c_int]
        for name in ("dk_select_pattern", "dk_set_pattern_scale", "dk_set_pattern_length",
                     "dk_set_song_mode", "dk_set_metronome"):
            getattr(dk, name).argtypes = [ctypes.c_void_p, ctypes.c_int]
        dk.dk_toggle_step.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int]
        dk.dk_set_song_entry.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int]
        dk.dk_song_entry.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(ctypes.c_int)]
        dk.dk_save.restype = ctypes.c_size_t
        dk.dk_save.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]

    def song_image(self):
        """SONG as a pattern image, stored with the click off and song mode
        on."""
        dk = self.dk
        e = dk.dk_create(8000.0)
        for pattern in reversed(range(len(SONG))):
            length, scale, steps = SONG[pattern]
            dk.dk_select_pattern(e, pattern)
            dk.dk_set_pattern_scale(e, scale)
            dk.dk_set_pattern_length(e, length)
            for inst, step in steps:
                dk.dk_toggle_step(e, inst, step)
        for i, (pattern, repeats) in enumerate(SONG_ENTRIES):
            dk.dk_set_song_entry(e, i, pattern, repeats)
        dk.dk_set_metronome(e, 0)
        dk.dk_set_song_mode(e, 1)
        buf = ctypes.create_string_buffer(dk.dk_save(e, None, 0))
        dk.dk_save(e, buf, len(buf))
        dk.dk_destroy(e)
        return buf.raw

    def song_entries(self, image):
        """The song's (pattern, repeats) in an image, or None when the
        engine refuses it."""
        dk = self.dk
        e = dk.dk_create(8000.0)
        entries = None
        if dk.dk_load(e, image, len(image)):
            entries, repeats = [], ctypes.c_int()
            while dk.dk_song_entry(e, len(entries), ctypes.byref(repeats)) >= 0:
                entries.append((dk.dk_song_entry(e, len(entries), None), repeats.value))
        dk.dk_destroy(e)
        return entries

    def render(self, image, frames, delay, start=0):
        """The engine's rendering of the session's `frames` frames from frame
        `start` on (mono, floats): the pattern loaded with the parameters
        set as the plugin sets them (with song mode from the start), the
        loop following a host that rolls at the session's tempo from the
        beat at `start` with its beat grid `delay` frames (a fraction too)
        later, and each note hit at its frame."""
        dk = self.dk
        param_tune = 1  # DK_PARAM_TUNE
        e = dk.dk_create(RATE)
        assert e and dk.dk_load(e, image, len(image)), "the engine refuses the pattern"
        if start:
            dk.dk_set_song_mode(e, 1)
            dk.dk_select_pattern(e, 0)
            dk.dk_set_metronome(e, 0)
        dk.dk_set_volume(e, VOLUME)
        dk.dk_set_inst_param(e, SNARE, param_tune, SNARE_TUNE)
        # With the grid ahead of the frames (a negative delay) the engine
        # starts that many whole frames early, on or before the beat at
        # `start`, and those frames are left out.
        early = max(0, math.ceil(-delay))
        beat = (start - early - delay) * BPM / (60.0 * RATE)
        dk.dk_host_sync(e, 1, beat if start or delay else 0.0, float(BPM))
        out = (ctypes.c_float * max(frames, early))()
        if early:
            dk.dk_render(e, ctypes.addressof(out), None, early)
        done = 0
        for beat, note, vel in NOTES:
            at = note_frame(beat) - start
            if at < 0:
                continue
            if at >= frames:
                break
            dk.dk_render(e, ctypes.addressof(out) + 4 * done, None, at - done)
            dk.dk_hit(e, dk.dk_gm_note_to_inst(note), vel)
            done = at
        dk.dk_render(e, ctypes.addressof(out) + 4 * done, None, frames - done)
        dk.dk_destroy(e)
        return list(out)[:frames]

    def loop_phase(self, image, out, start=0):
        """How many frames (to an eighth) after Ardour's beat grid the
        plugin's loop runs in the capture `out` (from frame `start`): the
        delay of the reference's loop that best matches the capture's first
        30 ms, where the loop's first kick (the song's first low tom)
        sounds alone, searched up to a millisecond either way. The loop
        cannot run exactly on Ardour's grid: Ardour passes a VST3 its
        position rounded to 1/1920 of a beat (9.8 frames at 140 bpm), and
        the plugin's loop keeps the phase it starts with, as its engine lets
        a host drift by up to a tick before it jumps (5.125 frames behind
        the grid in most runs here from the session start, 9.125 in some;
        a few frames ahead of it from bar 17)."""
        n = RATE * 3 // 100

        def match(delay):
            ref = self.render(image, n, delay, start)
            energy = sum(x * x for x in ref) * sum(x * x for x in out[:n])
            return sum(a * b for a, b in zip(ref, out)) / energy ** 0.5 if energy else -1.0

        whole = max(range(-(RATE // 1000), RATE // 1000 + 1), key=match)
        scores = [(whole + k / 8, match(whole + k / 8)) for k in range(-8, 9)]
        best = max(score for _, score in scores)
        # Delays a frame apart can match alike (the hits fall on the same
        # frames): the middle of those that match best.
        tied = [delay for delay, score in scores if score >= best - 1e-6]
        return tied[len(tied) // 2]


def main():
    bundle, library = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    work = tempfile.mkdtemp(prefix="dk_ardour_vst3_")
    env = scratch_env(work)
    image = pattern_image()
    # Only the bundle on the plugin path.
    plugins = os.path.join(work, "vst3")
    os.makedirs(plugins)
    os.symlink(bundle, os.path.join(plugins, "drumkit.vst3"))
    problem = scan(os.path.join(plugins, "drumkit.vst3"), env)
    if problem:
        print(f"ardour: {problem}\nkept for inspection: {work}")
        return 1

    scripts = os.path.join(env["XDG_CONFIG_HOME"], "ardour7", "scripts")
    os.makedirs(scripts)
    with open(os.path.join(scripts, "dk_notes.lua"), "w") as f:
        f.write(NOTE_SCRIPT % {"name": NOTE_SOURCE, "notes": ", ".join(
            f"{{{note_frame(b)}, {n}, {v}}}" for b, n, v in NOTES)})

    session_dir = os.path.join(work, "session")
    env.update({
        "VST3_PATH": plugins,
        "DK_SESSION_DIR": session_dir,
        "DK_RATE": str(RATE),
        "DK_BPM": str(BPM),
        "DK_VST3_UID": VST3_UID,
        "DK_NOTE_SCRIPT": NOTE_SOURCE,
        "DK_VOLUME": str(VOLUME),
        "DK_SNARE_TUNE": str(SNARE_TUNE),
    })

    wav = os.path.join(work, "capture.wav")

    def saved(pattern):
        """Checks the session the run saved (the pattern in it once the
        plugin has had it)."""
        return lambda: ["saved session: " + p for p in session_problems(session_dir, pattern)]

    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "ardour_vst3.lua")
    runs = run_steps(env, [lua_step(script, "create", saved(False))], work)
    if runs is None:
        return 1
    problem = put_pattern(session_dir, image)
    if problem:
        print(f"ardour: saved session: {problem}\nkept for inspection: {work}")
        return 1
    more = run_steps(env, [lua_step(script, "load", saved(True)),
                           capture_step(env, session_dir, wav, FRAMES)], work)
    if more is None:
        return 1
    runs += more

    # The song, then song mode switched on in the plugin, then the capture
    # from bar 17.
    engine = Engine(library)
    song = engine.song_image()
    problem = put_pattern(session_dir, song)
    if problem:
        print(f"ardour: saved session: {problem}\nkept for inspection: {work}")
        return 1
    song_wav = os.path.join(work, "song.wav")
    more = run_steps(env, [lua_step(script, "song", lambda: ["saved session: " + p for p in
                                                             session_problems(session_dir, True, engine)]),
                           capture_step(env, session_dir, song_wav, SONG_FRAMES, SONG_START)], work)
    if more is None:
        return 1
    runs += more

    names = {KICK: "kick", SNARE: "snare", CLOSED_HAT: "closed hat", CLAP: "clap"}
    print("== the pattern from the saved session, the tune set in the running plugin, saved and "
          "loaded again")
    # The reference's loop runs at the phase the plugin's does; each loop
    # hit's offset from the tempo's grid counts that phase in.
    phase = engine.loop_phase(image, read_wav(wav)[2])
    print(f"the loop runs {phase} frames ({phase * 1000.0 / RATE:.3f} ms) after Ardour's beat grid")
    hits = [(loop * LOOP_SECONDS + tick * 60.0 / (BPM * 96) + phase / RATE, "loop " + names[inst], phase)
            for loop in range(2) for tick, inst, _ in EVENTS]
    hits += [(beat * 60.0 / BPM, f"note {note}", 0) for beat, note, _ in NOTES]
    failures = check_mix(wav, engine.render(image, FRAMES, phase), sorted(hits), RATE)

    print(f"== the song from bar 17 (frame {SONG_START}), song mode switched on in the running plugin")
    phase = engine.loop_phase(song, read_wav(song_wav)[2], SONG_START)
    print(f"the song runs {phase} frames ({phase * 1000.0 / RATE:.3f} ms) after Ardour's beat grid")
    beat_frames = 60.0 * RATE / BPM
    song_names = {KICK: "kick", SNARE: "snare", CLOSED_HAT: "closed hat", OPEN_HAT: "open hat",
                  HIGH_TOM: "high tom", MID_TOM: "mid tom", LOW_TOM: "low tom", CLAP: "clap", RIDE: "ride"}
    played, passes = song_hits()
    for beat, pattern in passes:
        print(f"the song's pattern {pattern + 1} starts a pass at beat {beat:g}: frame "
              f"{round((beat - SONG_START_BEAT) * beat_frames)} of the capture, "
              f"{SONG_START + round((beat - SONG_START_BEAT) * beat_frames)} of the session")
    hits = [((beat - SONG_START_BEAT) * 60.0 / BPM + phase / RATE,
             f"pattern {pattern + 1} {song_names[inst]} (beat {beat:g})", phase)
            for beat, inst, pattern in played]
    failures += check_mix(song_wav, engine.render(song, SONG_FRAMES, phase, SONG_START), hits, RATE)
    return finish(runs, failures, work)


if __name__ == "__main__":
    sys.exit(main())
