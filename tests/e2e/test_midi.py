"""MIDI in a real, headless RetroArch 1.14 through its "alsa" MIDI driver.

The machine has no sound devices, so a stand-in for the ALSA sequencer calls
the driver makes (alsa_seq_standin.c, built here against libasound2-dev's
header, which the test installs when it is missing) is preloaded into
RetroArch: it offers one port, takes the events a scenario appends to a file
as MIDI in, and writes every event the driver sends to another file with the
time the driver stamped it with (the sum of the core's deltas).

Run one scenario:  python3 test_midi.py --core path/to/drumkit_libretro.so ClockOut

RetroArch 1.14's driver hands the core the sequencer's note, controller and
system exclusive events only; clock, Start, Stop, Continue and song position
reach it when they come as raw bytes in a system exclusive event, the way the
driver itself sends them, so that is how the stand-in feeds them.
"""
import argparse
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)

import retroarch_driver as rd  # noqa: E402

CORE = None
PORT = "Drum Kit Test Port"
PATTERN_FILE = "tindermoss-drumkit.dat"
INFO_DIR = os.path.join(HERE, "..", "..", "core")
STANDIN_SOURCE = os.path.join(HERE, "alsa_seq_standin.c")
ALSA_HEADER = "/usr/include/alsa/asoundlib.h"

FRAME = 1.0 / 60.0          # the core's frame: 735 samples at 44.1 kHz
SAMPLE = 1.0 / 44100.0
NOTE_OFF = 0.05             # a note's length out
GM_NOTE = [36, 38, 42, 46, 50, 47, 43, 39, 49, 51]  # by instrument


def ensure_alsa_header():
    """libasound2-dev, for the stand-in's build, from Debian's packages."""
    if os.path.exists(ALSA_HEADER):
        return
    prefix = [] if os.geteuid() == 0 else ["sudo", "-n"]
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    quiet = dict(check=True, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    subprocess.run(prefix + ["apt-get", "update", "-q"], **quiet)
    subprocess.run(prefix + ["apt-get", "install", "-y", "-q", "libasound2-dev"], **quiet)


def build_standin(folder):
    ensure_alsa_header()
    lib = os.path.join(folder, "libdk_seq_standin.so")
    subprocess.run(["cc", "-shared", "-fPIC", "-O2", "-Wall", "-Wextra", "-Werror", "-o", lib,
                    STANDIN_SOURCE], check=True)
    return lib


def pattern_image(bpm, events):
    """The plain pattern file: header, then (tick, inst, vel) records."""
    out = bytearray(b"TMDK") + (2).to_bytes(2, "little") + bpm.to_bytes(2, "little")
    out += bytes([3]) + len(events).to_bytes(2, "little")
    for tick, inst, vel in events:
        out += tick.to_bytes(2, "little") + bytes([inst, vel])
    return bytes(out)


def pattern_events(data):
    """(tick, inst, vel) of the plain part of a pattern file."""
    n = int.from_bytes(data[9:11], "little")
    return [(int.from_bytes(data[11 + 4 * i:13 + 4 * i], "little"), data[13 + 4 * i], data[14 + 4 * i])
            for i in range(n)]


class Event:
    """One event the driver sent: its queue time, the wall-clock time it was
    handed over at, its kind and bytes."""

    def __init__(self, line):
        words = line.split()
        self.t, self.wall, self.kind = float(words[0]), float(words[1]), words[2]
        self.bytes = [int(w, 16) for w in words[3:]]

    def __repr__(self):
        return "%.6f %s %s" % (self.t, self.kind, " ".join("%02x" % b for b in self.bytes))


class MidiScenario(unittest.TestCase):
    """A fresh work directory per test with its own build of the stand-in,
    RetroArch always killed."""

    def setUp(self):
        self.work = rd.scratch_dir(self.__class__.__name__)
        self.save = os.path.join(self.work, "save")
        self.runs = []
        self.standin = build_standin(self.work)

    def tearDown(self):
        for ra in self.runs:
            ra.kill()
        result = getattr(getattr(self, "_outcome", None), "result", None)
        failed = result is None or any(t is self for t, _ in result.errors + result.failures)
        if failed or os.environ.get("E2E_KEEP"):
            print("\nwork directory kept: " + self.work)
            for ra in self.runs:
                print("--- %s ---\n%s" % (ra.log_path, ra.log_tail(15)))
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    def frontend(self, options, pattern=None):
        """RetroArch with the core, the MIDI driver on the stand-in's port and
        the core options given; the pattern file when given."""
        workdir = os.path.join(self.work, "run")
        self.seq_in = os.path.join(workdir, "seq_in.txt")
        self.seq_out = os.path.join(workdir, "seq_out.txt")
        os.makedirs(workdir)
        open(self.seq_in, "w").close()
        if pattern:
            os.makedirs(self.save, exist_ok=True)
            with open(os.path.join(self.save, PATTERN_FILE), "wb") as f:
                f.write(pattern)
        ra = rd.RetroArch(CORE, workdir, self.save, info_dir=INFO_DIR,
                          settings={"midi_driver": "alsa", "midi_input": PORT, "midi_output": PORT},
                          env={"LD_PRELOAD": self.standin, "DK_SEQ_IN": self.seq_in,
                               "DK_SEQ_OUT": self.seq_out})
        self.runs.append(ra)
        folder = os.path.join(ra.config_dir, "tindermoss Drum Kit")
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, "tindermoss Drum Kit.opt"), "w") as f:
            f.write("".join('drumkit_midi_%s = "%s"\n' % kv for kv in options.items()))
        ra.start()
        ra.wait_ready()
        return ra

    def feed(self, *lines):
        with open(self.seq_in, "a") as f:
            f.write("".join(line + "\n" for line in lines))

    def sent(self):
        """What the driver sent, the start's system exclusive (RetroArch's
        own, the MIDI volume) left out."""
        with open(self.seq_out) as f:
            events = [Event(line) for line in f if line.strip()]
        return [e for e in events if not (e.kind == "sysex" and e.bytes[:1] == [0xF0])]

    def assertNotesEnd(self, events):
        """Each note-on's note ends 50 ms later, to the microsecond, or just
        before its drum sounds again."""
        ons = [e for e in events if e.kind == "noteon"]
        offs = [e for e in events if e.kind == "noteoff"]
        for i, on in enumerate(ons):
            again = next((o.t for o in ons[i + 1:] if o.bytes[1] == on.bytes[1]), None)
            want = on.t + NOTE_OFF if again is None else min(on.t + NOTE_OFF, again)
            if want > events[-1].t:
                continue
            self.assertTrue(any(o.bytes[1] == on.bytes[1] and abs(o.t - want) <= 1e-6 for o in offs),
                            "no note-off for %r at %.6f" % (on, want))


class NotesIn(MidiScenario):
    def test_notes_fed_in_play_their_drums_and_record_into_the_pattern(self):
        ra = self.frontend({"out": "enabled"})
        time.sleep(0.5)
        ra.tap("R")  # recording (and playing) from the release
        time.sleep(0.4)
        played = [("noteon 9 36 100", 0), ("noteon 9 38 80", 1), ("noteon 9 42 60", 2),
                  ("noteon 2 46 50", 3)]  # channel 3: the option takes all
        for line, _ in played:
            self.feed(line)
            time.sleep(0.25)
        self.feed("noteon 9 60 100", "controller 9 7 100", "noteoff 9 36 0")  # nothing of these
        time.sleep(0.3)
        ra.tap("R")
        time.sleep(0.3)
        ra.quit()

        events = pattern_events(rd_read(os.path.join(self.save, PATTERN_FILE)))
        self.assertEqual([(inst, vel) for _, inst, vel in events],
                         [(0, 100), (1, 80), (2, 60), (3, 50)], "the hits in the pattern file")
        self.assertTrue(all(tick % 24 == 0 for tick, _, _ in events), "quantised to sixteenths")
        self.assertEqual(sorted(t for t, _, _ in events), [t for t, _, _ in events])

        sent = self.sent()
        ons = [e for e in sent if e.kind == "noteon"]
        self.assertEqual([e.bytes for e in ons[:4]],
                         [[0x99, GM_NOTE[i], v] for (i, v) in [(0, 100), (1, 80), (2, 60), (3, 50)]],
                         "each note played goes out on channel 10")
        self.assertNotesEnd(sent)
        print("\nnotes in: %d recorded at ticks %s; out at %s s" % (
            len(events), [t for t, _, _ in events], ", ".join("%.6f" % e.t for e in ons[:4])))


def rd_read(path):
    with open(path, "rb") as f:
        return f.read()


class NotesOut(MidiScenario):
    def test_the_loop_goes_out_note_by_note_at_its_places(self):
        beat = [(t, 0, 127) for t in (0, 192, 384, 576)] + [(t, 2, 90) for t in range(0, 768, 48)]
        ra = self.frontend({"out": "enabled"}, pattern=pattern_image(100, sorted(beat)))
        time.sleep(0.4)
        ra.tap("L")
        time.sleep(3.2)
        ra.quit()
        sent = self.sent()
        ons = [e for e in sent if e.kind == "noteon"]
        kicks = [e.t for e in ons if e.bytes[1] == 36]
        hats = [e.t for e in ons if e.bytes[1] == 42]
        self.assertGreaterEqual(len(kicks), 3)
        self.assertGreaterEqual(len(hats), 9)
        # 100 BPM: a kick every 192 ticks (1.2 s), a hat every 48 (0.3 s),
        # each at the first sample at or past its tick.
        for name, times, step in (("kick", kicks, 1.2), ("hat", hats, 0.3)):
            for a, b in zip(times, times[1:]):
                self.assertAlmostEqual(b - a, step, delta=SAMPLE + 1e-6, msg=name)
        for e in ons:
            self.assertAlmostEqual(e.t * 44100, round(e.t * 44100), delta=0.05, msg="on a sample: %r" % e)
        self.assertNotesEnd(sent)
        worst = max(abs((b - a) - 0.3) for a, b in zip(hats, hats[1:]))
        print("\nnotes out: %d note-ons, hats 0.3 s apart within %.1f us, note-offs 50 ms after" % (
            len(ons), worst * 1e6))


class ClockOut(MidiScenario):
    def test_the_clock_goes_out_24_a_beat_at_its_exact_places(self):
        bpm = 123  # a clock every 20325.2 us: each falls elsewhere in its frame
        ra = self.frontend({"clock": "send"}, pattern=pattern_image(bpm, []))
        time.sleep(0.5)
        ra.tap("L")
        time.sleep(4.0)
        ra.tap("L")
        time.sleep(0.4)
        ra.quit()
        sent = self.sent()
        self.assertEqual(sent[0].bytes, [0xF2, 0, 0], "the receiver told where we stand")
        start = next(i for i, e in enumerate(sent) if e.bytes == [0xFA])
        stop = next(i for i, e in enumerate(sent) if e.bytes == [0xFC])
        self.assertEqual(sent[start + 1].bytes, [0xF8], "the first clock with Start")
        self.assertEqual(sent[start + 1].t, sent[start].t)
        self.assertEqual(sent[stop + 1].bytes, [0xF2, 0, 0], "Stop, then back at the start")
        for e in (sent[start], sent[stop]):
            self.assertAlmostEqual(e.t / FRAME, round(e.t / FRAME), delta=1e-4,
                                   msg="the transport at a frame's start: %r" % e)

        # 24 clocks a beat from a frame's start (the session's first, then
        # Start's), the phase starting over at Start; the times are whole
        # microseconds, so each may lie half of one off the ideal grid.
        ideal = 60.0 / (bpm * 24)
        figures = []
        for run in ([e.t for e in sent[:start] if e.bytes == [0xF8]],
                    [e.t for e in sent[start + 1:stop] if e.bytes == [0xF8]]):
            self.assertGreater(len(run), 20)
            origin = round(run[0] / FRAME) * FRAME
            steps = [b - a for a, b in zip(run, run[1:])]
            jitter = max(abs(s - ideal) for s in steps)
            drift = max(abs(t - origin - n * ideal) for n, t in enumerate(run))
            self.assertLessEqual(jitter, 1.01e-6)
            self.assertLessEqual(drift, 0.51e-6)
            figures.append((run, steps, jitter, drift))
        run, steps, jitter, drift = figures[1]
        into = [(t % FRAME) * 1000 for t in run]
        frames = [int(t / FRAME + 1e-9) for t in run]
        counts = [frames.count(k) for k in range(frames[0], frames[-1] + 1)]
        rate = (sent[-1].t - sent[0].t) / (sent[-1].wall - sent[0].wall)
        print("\nMIDI clock out through RetroArch's alsa driver at %d BPM (a clock every %.1f us): "
              "%d clocks between Start and Stop, each interval within %.2f us of the ideal (jitter), "
              "each clock within %.2f us of the ideal grid; placed from %.2f to %.2f ms into their "
              "16.67 ms frames, %d to %d a frame; RetroArch ran %.2f frames a second" % (
                  bpm, ideal * 1e6, len(run), jitter * 1e6, drift * 1e6, min(into), max(into),
                  min(counts), max(counts), 60.0 * rate))


class ClockFollow(MidiScenario):
    def test_a_clock_fed_in_drives_the_tempo_and_the_transport(self):
        beats = [(t, 0, 127) for t in range(0, 768, 96)]
        ra = self.frontend({"clock": "follow", "out": "enabled"}, pattern=pattern_image(100, beats))
        bpm, period = 120.0, 60.0 / (120 * 24)
        marks = {}

        def clock():
            # 120 BPM by the wall clock: Start after two seconds, Stop after twelve.
            t0 = time.monotonic()
            for n in range(int(13.0 / period)):
                at = t0 + n * period
                time.sleep(max(0.0, at - time.monotonic()))
                now = time.monotonic()
                if n == int(2.0 / period):
                    self.feed("sysex fa")
                    marks["start"] = now
                if n == int(12.0 / period):
                    self.feed("sysex fc")
                    marks["stop"] = now
                self.feed("sysex f8")

        feeder = threading.Thread(target=clock)
        feeder.start()
        feeder.join()
        time.sleep(0.5)
        ra.quit()

        sent = self.sent()
        kicks = [e for e in sent if e.kind == "noteon" and e.bytes[1] == 36]
        self.assertTrue(kicks, "the loop never played")
        # The core's time runs at RetroArch's frame rate: the tempo in the
        # core's time is the clock's by the wall clock scaled by it.
        rate = (sent[-1].t - sent[0].t) / (sent[-1].wall - sent[0].wall)
        first = kicks[0]
        self.assertLess(first.wall - marks["start"], 0.1, "the loop starts with the first clock after Start")
        self.assertLess(kicks[-1].wall, marks["stop"] + 0.1, "Stop stops")
        # Ten seconds after the clock began the tempo is within its bounds:
        # the kicks, a beat apart, by the core's clock.
        late = [e.t for e in kicks if e.wall - marks["start"] > 8.0]
        self.assertGreaterEqual(len(late), 3)
        gaps = [b - a for a, b in zip(late, late[1:])]
        want = 60.0 / bpm * rate
        followed = [60.0 / g * rate for g in gaps]
        self.assertTrue(all(abs(g - want) <= want * 1.0 / bpm for g in gaps),
                        "beats %r s apart, %.4f s wanted" % (gaps, want))
        print("\nMIDI clock followed through RetroArch's alsa driver: fed at 120 BPM by the wall clock "
              "(RetroArch ran %.2f frames a second), the loop's last beats %s s apart in the core's "
              "time: %s BPM by the wall clock; the loop started %.0f ms after Start" % (
                  60.0 * rate, ", ".join("%.4f" % g for g in gaps),
                  ", ".join("%.2f" % b for b in followed), 1000 * (first.wall - marks["start"])))


def main():
    global CORE
    parser = argparse.ArgumentParser()
    parser.add_argument("--core", required=True)
    args, rest = parser.parse_known_args()
    CORE = os.path.abspath(args.core)
    if not os.path.exists(CORE):
        sys.exit("core not found: " + CORE)
    rd.ensure_tools()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
