"""The drum kit core inside a real RetroArch 1.14, headless: what a player
sees (screenshots and every recorded frame compared with the screen model),
hears (the recorded audio) and keeps (the pattern file in the save directory).

Run one scenario:  python3 test_retroarch.py --core path/to/drumkit_libretro.so FirstFrame
Controller timing goes through the network pad in real time, so the checks
locate events in the recording (the frame where a pad lights, the tempo
changes, ...) and check the frames around them exactly instead of assuming
when a button arrived.
"""
import argparse
import ctypes
import hashlib
import os
import shutil
import sys
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import core_runner  # noqa: E402
import retroarch_driver as rd  # noqa: E402
import screen_model as sm  # noqa: E402

CORE = None
PATTERN_FILE = "tindermoss-drumkit.dat"
FILL_COLOUR = 0xF2C14E  # the header's FILL
INFO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "core")


def pattern_image(bpm=100, flags=3, events=()):
    """The pattern file's bytes: header, then (tick, inst, vel) records."""
    out = bytearray(b"TMDK") + (2).to_bytes(2, "little") + bpm.to_bytes(2, "little")
    out += bytes([flags]) + len(events).to_bytes(2, "little")
    for tick, inst, vel in events:
        out += tick.to_bytes(2, "little") + bytes([inst, vel])
    return bytes(out)


def pattern_events(data):
    """The (tick, inst, vel) records of a pattern file's first two bars."""
    n = int.from_bytes(data[9:11], "little")
    return [(int.from_bytes(data[11 + 4 * i:13 + 4 * i], "little"), data[13 + 4 * i],
             data[14 + 4 * i]) for i in range(n)]


def read_file(path):
    with open(path, "rb") as f:
        return f.read()


def silent(chunk):
    return not any(chunk)


def peak(chunk):
    return max((abs(v) for v in chunk), default=0)


class Scenario(unittest.TestCase):
    """A fresh work directory per test and a RetroArch that is always killed."""

    def setUp(self):
        self.work = rd.scratch_dir(self.__class__.__name__)
        self.save = os.path.join(self.work, "save")
        self.runs = []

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

    def frontend(self, name, **kw):
        ra = rd.RetroArch(CORE, os.path.join(self.work, name), self.save,
                          info_dir=INFO_DIR, **kw)
        self.runs.append(ra)
        return ra.start()

    def assertScreen(self, img, state, meter=False, what="frame"):
        diffs = sm.compare(img, state, meter=meter)
        self.assertEqual(diffs, [], "%s differs from the expected picture" % what)

    def frame_chunks(self, rec, frames):
        left, right = rec.audio()
        self.assertEqual(list(left), list(right), "left and right channels differ")
        self.assertGreaterEqual(len(left), frames * rd.SAMPLES_PER_FRAME,
                                "recording has less audio than video")
        n = rd.SAMPLES_PER_FRAME
        return [left[i * n:(i + 1) * n] for i in range(frames)]


class FirstFrame(Scenario):
    def test_first_frame_is_the_idle_pads_view_and_nothing_is_saved(self):
        ra = self.frontend("run", max_frames=1)
        ra.wait()
        img = rd.read_png(ra.final_png)
        self.assertEqual((img.width, img.height), (640, 480))
        # Header (DRUM KIT, 100 BPM, STOP, CLICK ON, QUANT 1/16), empty
        # timeline, all ten pads idle, footer with 0 hits and no meter bar.
        self.assertScreen(img, sm.Screen(), meter=False, what="first frame")
        self.assertEqual(sm.pad_probe(img, 0), 0x3A1A1A)
        self.assertEqual(img.px(385, 20), sm.COL_DIM)  # the stop square
        # A fresh start with no change writes no pattern file, even at exit.
        self.assertFalse(os.path.exists(os.path.join(self.save, PATTERN_FILE)))


class KickHit(Scenario):
    def test_b_sounds_the_kick_in_the_frame_its_pad_lights(self):
        ra = self.frontend("run", record=True)
        ra.wait_ready()
        time.sleep(0.4)
        ra.tap("B", hold=0.3)  # held for ~18 frames: a pad does not repeat
        time.sleep(0.4)
        ra.quit()
        rec = ra.recording()
        bodies = rec.scan(lambda img: [sm.pad_probe(img, i) for i in range(10)])
        idle = [sm.pad_body(i) for i in range(10)]
        lit = [i for i, b in enumerate(bodies) if b[0] != idle[0]]
        self.assertTrue(lit, "the kick pad never lit")
        hit = lit[0]
        self.assertGreater(hit, 0)
        # One flash of 8 frames with the exact decaying blend, then idle.
        for k in range(9):
            self.assertEqual(bodies[hit + k][0], sm.pad_body(0, 8 - k), "frame hit+%d" % k)
        self.assertEqual(lit, list(range(hit, hit + 8)))
        self.assertTrue(all(b[1:] == idle[1:] for b in bodies), "another pad lit")

        chunks = self.frame_chunks(rec, len(bodies))
        self.assertTrue(all(silent(c) for c in chunks[:hit]), "sound before the hit")
        self.assertGreater(peak(chunks[hit]), 3000, "no kick in the frame of the hit")
        self.assertLessEqual(max(peak(c) for c in chunks), 30000)

        img = rec.pick([hit])[hit]
        self.assertScreen(img, sm.Screen(flash=[8] + [0] * 9), meter=True, what="hit frame")


class TransportAndTempo(Scenario):
    def test_play_sequencer_step_and_tempo_autorepeat(self):
        ra = self.frontend("run", record=True)
        ra.wait_ready()
        time.sleep(0.3)
        ra.tap("L")
        time.sleep(0.5)
        ra.tap("R2")
        time.sleep(0.4)
        ra.tap("A")  # cursor on kick, step 0: switched on while playing
        time.sleep(0.4)
        ra.tap("X", hold=1.2)
        time.sleep(1.3)  # > 29 frames after the last tempo change
        saved_running = read_file(os.path.join(self.save, PATTERN_FILE))
        ra.quit()
        rec = ra.recording()

        def probe(img):
            return (sm.transport(img), sm.read_title(img), sm.read_bpm(img),
                    sm.playhead_column(img), sm.seq_playhead_step(img),
                    img.px(sm.cell_x(0) + 6, 66 + 13))
        states = rec.scan(probe)
        transport = [s[0] for s in states]
        self.assertIn("PLAY", transport)
        play = transport.index("PLAY")
        self.assertEqual(set(transport[:play]), {"STOP"})
        self.assertEqual(set(transport[play:]), {"PLAY"})
        titles = [s[1] for s in states]
        self.assertIn("SEQUENCER", titles, "R2 did not switch views")
        seq = titles.index("SEQUENCER")
        self.assertEqual(set(titles[:seq]), {"DRUM KIT"})
        self.assertEqual(set(titles[seq:]), {"SEQUENCER"})

        # The playhead follows the engine's clock from the frame of the press,
        # at the tempo each frame shows.
        bpms = [s[2] for s in states]
        pos = 0.0
        expected_pos = {}
        for i in range(play, len(states)):
            pos = sm.advance(pos, bpms[i])
            expected_pos[i] = pos
        for i in range(play, seq):
            self.assertEqual(states[i][3], 24 + int(expected_pos[i] * 592.0 / 768.0), "frame %d" % i)
        for i in range(seq, len(states)):
            self.assertEqual(states[i][4], int(expected_pos[i] / 24.0), "frame %d" % i)
        self.assertIsNone(states[play - 1][3])

        # A lights kick step 0; the cell is mixed towards white under the playhead.
        cells = [s[5] for s in states]
        lit_colours = (0xD2372B, sm.mixc(0xD2372B, 0xFFFFFF, 0.5))
        step = next((i for i in range(seq, len(states)) if cells[i] in lit_colours), None)
        self.assertIsNotNone(step, "A did not light kick step 0")
        self.assertTrue(all(cells[i] in lit_colours for i in range(step, len(states))))

        # X held: +1 BPM on the first frame, then after 20 frames, then every 6.
        rises = [i for i in range(1, len(bpms)) if bpms[i] != bpms[i - 1]]
        self.assertTrue(all(bpms[i] == bpms[i - 1] + 1 for i in rises), "tempo steps")
        self.assertGreaterEqual(len(rises), 4, "X did not autorepeat")
        gaps = [b - a for a, b in zip(rises, rises[1:])]
        self.assertEqual(gaps, [20] + [6] * (len(gaps) - 1))
        self.assertEqual(bpms[0], 100)
        self.assertGreater(rises[0], step)

        pick = rec.pick([play, seq, step, len(states) - 1])
        self.assertScreen(pick[play], sm.Screen(position=expected_pos[play]), meter=True,
                          what="first playing frame")
        self.assertScreen(pick[seq], sm.Screen(seq=True, position=expected_pos[seq]),
                          what="first sequencer frame")
        self.assertScreen(pick[step], sm.Screen(seq=True, position=expected_pos[step],
                                                events=[(0, 0)]), what="step toggle frame")
        last = len(states) - 1
        self.assertScreen(pick[last], sm.Screen(seq=True, position=expected_pos[last],
                                                bpm=bpms[last], events=[(0, 0)]),
                          what="last frame")

        want = pattern_image(bpm=bpms[-1], events=[(0, 0, 127)])
        self.assertEqual(saved_running, want, "autosaved file while running")
        self.assertEqual(read_file(os.path.join(self.save, PATTERN_FILE)), want)


class Persistence(Scenario):
    def test_toggled_step_is_autosaved_and_shown_after_restart(self):
        path = os.path.join(self.save, PATTERN_FILE)
        ra = self.frontend("first", record=False)
        ra.wait_ready()
        time.sleep(0.3)
        ra.tap("R2")
        time.sleep(0.3)
        ra.tap("A")  # kick step 0 on, while stopped
        time.sleep(1.3)  # more than 29 frames
        self.assertTrue(os.path.exists(path), "pattern not autosaved while running")
        want = pattern_image(events=[(0, 0, 127)])
        self.assertEqual(read_file(path), want)
        stamp = os.stat(path).st_mtime_ns
        time.sleep(0.5)
        self.assertEqual(os.stat(path).st_mtime_ns, stamp, "file rewritten with no change")
        shot = ra.screenshot()
        self.assertScreen(shot, sm.Screen(seq=True, events=[(0, 0)]), what="screenshot")
        ra.quit()
        self.assertEqual(read_file(path), want)
        stamp = os.stat(path).st_mtime_ns

        again = self.frontend("second", record=True)
        again.wait_ready()
        time.sleep(0.3)
        again.tap("R2")
        time.sleep(0.3)
        again.quit()
        rec = again.recording()
        titles = rec.scan(sm.read_title)
        self.assertIn("SEQUENCER", titles, "R2 did not switch views")
        seq = titles.index("SEQUENCER")
        frames = rec.pick([0, seq])
        self.assertScreen(frames[0], sm.Screen(events=[(0, 0)]), what="first frame after restart")
        self.assertScreen(frames[seq], sm.Screen(seq=True, events=[(0, 0)]),
                          what="sequencer after restart")
        # Nothing changed in the second run, so the file was not rewritten.
        self.assertEqual(read_file(path), want)
        self.assertEqual(os.stat(path).st_mtime_ns, stamp)


class HoldToClear(Scenario):
    def test_tap_records_and_a_long_hold_clears_the_loop(self):
        ra = self.frontend("run", record=True)
        ra.wait_ready()
        time.sleep(0.3)
        # B marks the frame; R follows one frame later and is released two
        # frames after its press: a tap, so recording starts on the release.
        ra.pad(("B", 1), ("R", 1), ("B", 0), ("R", 0))
        time.sleep(0.5)
        ra.tap("B")
        time.sleep(0.4)
        ra.tap("B")
        time.sleep(0.4)
        # B marks the frame again; R stays down well beyond 36 frames.
        ra.pad(("B", 1), ("R", 1), ("B", 0))
        time.sleep(1.5)
        ra.pad(("R", 0))
        time.sleep(0.8)
        ra.quit()
        rec = ra.recording()

        states = rec.scan(lambda img: (sm.transport(img), sm.pad_probe(img, 0),
                                       sm.read_hits(img)))
        transport = [s[0] for s in states]
        hits = [i for i in range(len(states)) if states[i][1] == sm.pad_body(0, 8)
                and (i == 0 or states[i - 1][1] != sm.pad_body(0, 8))]
        self.assertEqual(len(hits), 4, "expected four kick hits, got frames %r" % hits)
        tap, h1, h2, h3 = hits
        rec_start = tap + 3
        self.assertEqual(set(transport[:rec_start]), {"STOP"})
        self.assertEqual(transport[rec_start], "REC", "recording starts at the release")
        clear = h3 + 36  # R pressed at h3 + 1; its 36th frame clears
        self.assertLess(clear - rec_start, 288, "run too slow: the loop wrapped")
        self.assertEqual(set(transport[rec_start:clear]), {"REC"})
        self.assertEqual(set(transport[clear:]), {"PLAY"}, "clear ends recording, release does nothing")

        # Where the three recorded hits landed (quantised to steps).
        pos, at = 0.0, {}
        for i in range(rec_start, len(states)):
            at[i] = pos  # playhead when frame i's input runs
            pos = sm.advance(pos, 100)
        events = []
        for h in (h1, h2, h3):
            tick = sm.quantised_tick(at[h])
            if (tick, 0) not in events:
                events.append((tick, 0))
        events.sort()
        counts = [s[2] for s in states]
        self.assertEqual(set(counts[:h1]), {0})
        self.assertEqual(counts[h3:clear], [len(events)] * (clear - h3))
        self.assertEqual(set(counts[clear:]), {0})

        frames = rec.pick([rec_start, h3, clear])
        self.assertScreen(frames[rec_start], sm.Screen(recording=True, position=sm.advance(0.0, 100),
                                                       flash=[5] + [0] * 9),
                          meter=None, what="first recording frame")
        self.assertScreen(frames[h3], sm.Screen(recording=True, position=sm.advance(at[h3], 100),
                                                events=events, flash=[8] + [0] * 9),
                          meter=True, what="frame of the last hit")
        self.assertScreen(frames[clear], sm.Screen(position=sm.advance(at[clear], 100)),
                          meter=None, what="frame of the clear")
        # The cleared loop is what the save directory keeps.
        self.assertEqual(read_file(os.path.join(self.save, PATTERN_FILE)), pattern_image())


class PatternsAndSong(Scenario):
    def test_pattern_key_and_song_page_reach_the_core_and_are_kept(self):
        ra = self.frontend("run", record=False)
        ra.wait_ready()
        time.sleep(0.3)
        ra.tap("R3")  # the pads view's next pattern: pattern 2, at once while stopped
        time.sleep(0.3)
        shot = ra.screenshot()
        self.assertEqual(sm.read_text(shot, 380, 34, 1, 6, sm.COL_TEXT), "PAT 2 ")
        # SELECT+R2: the song page; its second row, the length, one step up.
        ra.pad(("SELECT", 1))
        time.sleep(0.1)
        ra.tap("R2")
        time.sleep(0.1)
        ra.pad(("SELECT", 0))
        time.sleep(0.2)
        ra.tap("DOWN")
        time.sleep(0.1)
        ra.tap("RIGHT")
        time.sleep(0.3)
        shot = ra.screenshot()
        self.assertEqual(sm.read_title(shot), "SONG")
        self.assertEqual(sm.read_text(shot, 136, 96, 1, 8, sm.COL_TEXT), "33 STEPS")
        ra.quit()
        # The pattern file keeps pattern 2 at 33 steps and its selection.
        image = read_file(os.path.join(self.save, PATTERN_FILE))
        self.assertIn(b"PATN" + (4).to_bytes(4, "little") + bytes([1, 33, 4, 4]), image)
        self.assertIn(b"SONG" + (2).to_bytes(4, "little") + bytes([1, 0]), image)


class StepsThatVary(Scenario):
    def test_step_page_and_fill_reach_the_core_and_the_step_is_kept(self):
        ra = self.frontend("run", record=False)
        ra.wait_ready()
        time.sleep(0.3)
        ra.tap("R2")  # the sequencer
        time.sleep(0.1)
        ra.tap("A")   # the kick on step 1
        time.sleep(0.1)
        # SELECT+B: the step page on its first row, the chance; one step down.
        ra.pad(("SELECT", 1))
        time.sleep(0.1)
        ra.tap("B")
        time.sleep(0.1)
        ra.pad(("SELECT", 0))
        time.sleep(0.2)
        ra.tap("LEFT")
        time.sleep(0.3)
        shot = ra.screenshot()
        self.assertEqual(sm.read_text(shot, 16, 404, 1, 8, sm.COL_TEXT), "> CHANCE")
        self.assertEqual(sm.read_text(shot, 120, 404, 1, 5, sm.COL_TEXT), "95 % ")
        # SELECT+L2 held: the fill, in the header while it lasts.
        ra.pad(("SELECT", 1), ("L2", 1))
        time.sleep(0.3)
        shot = ra.screenshot()
        self.assertEqual(sm.read_text(shot, 600, 34, 1, 4, FILL_COLOUR), "FILL")
        self.assertEqual(sm.read_text(shot, 552, 24, 1, 10, sm.COL_TEXT), "QUANT 1/16")
        ra.pad(("L2", 0), ("SELECT", 0))
        time.sleep(0.3)
        shot = ra.screenshot()
        self.assertEqual(sm.read_text(shot, 600, 34, 1, 4, FILL_COLOUR), "    ")
        ra.quit()
        # The pattern file keeps the step's chance: pattern 1, the kick at
        # tick 0, 95 %, condition 1:1, one hit, no fill mode or flam.
        image = read_file(os.path.join(self.save, PATTERN_FILE))
        self.assertIn(b"STEP" + (8).to_bytes(4, "little") + bytes([0, 0, 0, 0, 95, 0x11, 1, 0]),
                      image)


class CoreInfo(unittest.TestCase):
    """The info file beside the core, which RetroArch shows in its menus,
    describes the library it sits beside."""

    def test_info_file_matches_the_core(self):
        info = {}
        with open(os.path.join(INFO_DIR, "drumkit_libretro.info")) as f:
            for line in f:
                line = line.strip()
                if line and not line.startswith("#"):
                    key, eq, value = line.partition(" = ")
                    self.assertTrue(eq and len(value) >= 2 and value[0] == value[-1] == '"',
                                    "malformed line %r" % line)
                    info[key] = value[1:-1]

        class SystemInfo(ctypes.Structure):
            _fields_ = [("library_name", ctypes.c_char_p), ("library_version", ctypes.c_char_p),
                        ("valid_extensions", ctypes.c_char_p), ("need_fullpath", ctypes.c_bool),
                        ("block_extract", ctypes.c_bool)]
        lib = ctypes.CDLL(CORE)
        sysinfo = SystemInfo()
        lib.retro_get_system_info(ctypes.byref(sysinfo))

        self.assertEqual(info["display_name"], "tindermoss Drum Kit")
        self.assertEqual(info["corename"], sysinfo.library_name.decode())
        self.assertEqual(info["display_version"], sysinfo.library_version.decode())
        self.assertEqual(info["supported_extensions"], sysinfo.valid_extensions.decode())
        self.assertEqual(info["supports_no_game"], "true")
        self.assertEqual(info["savestate"], "true")
        self.assertEqual(info["savestate_features"], "deterministic")
        self.assertEqual(info["needs_fullpath"], "false")
        for key in ("categories", "description", "authors"):
            self.assertTrue(info.get(key), key)


# ---- Save states, rewind, run-ahead, options ------------------------------------

# A beat of kick, snare and closed hats on the even steps, as the pattern file.
BEAT = sorted((step * 24, 0 if step % 8 == 0 else 1 if step % 8 == 4 else 2, 100)
              for step in range(0, 32, 2))


NETPLAY_SETTINGS = dict(netplay_public_announce="false", netplay_nat_traversal="false",
                        netplay_use_mitm_server="false")


def state_settings(**more):
    """RetroArch offers states only with the info file beside a core folder
    it knows; the core's debug log tells each pattern file it writes."""
    s = {"libretro_directory": os.path.dirname(CORE), "libretro_log_level": "0"}
    s.update(more)
    return s


def state_frame(state):
    """The frame number a core state was taken after: the first field of the
    core's block, behind the 16-byte header and the engine's part."""
    engine = int.from_bytes(state[12:16], "little")
    return int.from_bytes(state[16 + engine:24 + engine], "little")


def click_status(img):
    if sm.read_text(img, 552, 10, 1, 8, sm.COL_TEXT) == "CLICK ON":
        return "ON"
    if sm.read_text(img, 552, 10, 1, 9, sm.COL_DIM) == "CLICK OFF":
        return "OFF"
    return None


def writes_logged(ra):
    return ra.log_text().count("drumkit: wrote ")


class StateScenario(Scenario):
    def setUp(self):
        super().setUp()
        os.makedirs(self.save, exist_ok=True)
        with open(os.path.join(self.save, PATTERN_FILE), "wb") as f:
            f.write(pattern_image(events=BEAT))

    def frame_keys(self, rec, with_audio=True):
        """One key per recorded frame: its picture and (with_audio) its sound."""
        pictures = [img.rgb for _, img in rec.frames()]
        chunks = self.frame_chunks(rec, len(pictures)) if with_audio else [b""] * len(pictures)
        return [hashlib.sha1(p + bytes(c)).hexdigest() for p, c in zip(pictures, chunks)]


# A state saved while the beat plays, then the click switched off and the
# view changed, then the state loaded: from the load on, every picture and
# every sample is what came after the save. A fresh RetroArch loading the
# same state file plays the same. The pattern file follows the loaded state.
class SaveLoadState(StateScenario):
    AFTER = 60  # frames compared after each load

    def test_a_loaded_state_plays_on_as_after_the_save_here_and_in_a_fresh_process(self):
        ra = self.frontend("first", record=True, settings=state_settings())
        ra.wait_ready()
        time.sleep(0.3)
        ra.tap("L")
        time.sleep(0.8)
        ra.command("SAVE_STATE")
        time.sleep(1.5)  # more than AFTER frames before anything changes
        ra.tap("START")
        time.sleep(0.3)
        ra.tap("R2")
        time.sleep(0.6)
        ra.command("LOAD_STATE")
        time.sleep(1.6)
        ra.quit()
        state = ra.state_file()
        self.assertEqual(state[:4], b"DKRS")
        saved = state_frame(state)  # recorded frame `saved` is the one after it
        keys = self.frame_keys(ra.recording())
        self.assertGreater(len(keys), saved + 2 * self.AFTER)
        loads = [j for j in range(saved + 1, len(keys)) if keys[j] == keys[saved]]
        self.assertTrue(loads, "no frame after the save is the first one after it again")
        load = loads[0]
        self.assertEqual(keys[load:load + self.AFTER], keys[saved:saved + self.AFTER])
        log = ra.log_text()
        self.assertIn("SET_MESSAGE_EXT: State saved: pattern 1, 100 BPM", log)
        self.assertIn("SET_MESSAGE_EXT: State loaded: pattern 1, 100 BPM", log)
        # The click switched off was written, then the loaded state's pattern.
        self.assertEqual(writes_logged(ra), 2)
        self.assertEqual(read_file(os.path.join(self.save, PATTERN_FILE)), pattern_image(events=BEAT))

        fresh = self.frontend("fresh", record=True, states_dir=ra.states_dir,
                              settings=state_settings())
        fresh.wait_ready()
        time.sleep(0.3)
        fresh.command("LOAD_STATE")
        time.sleep(1.6)
        fresh.quit()
        again = self.frame_keys(fresh.recording())
        loads = [j for j in range(len(again)) if again[j] == keys[saved]]
        self.assertTrue(loads, "the fresh process never showed the frame after the save")
        load = loads[0]
        self.assertEqual(again[load:load + self.AFTER], keys[saved:saved + self.AFTER])


# Rewind held for nearly three seconds while the beat plays, reaching back past
# the click being switched off: the frames shown step back one by one, and
# from where rewinding stopped the core plays on as it did the first time,
# until the frame where the click was switched off then. The pattern file
# follows the pattern rewound to.
class RewindAndOn(StateScenario):
    def test_rewind_steps_back_over_sixty_frames_and_plays_on(self):
        ra = self.frontend("run", record=True,
                           settings=state_settings(rewind_enable="true", rewind_granularity="1"))
        ra.wait_ready()
        time.sleep(0.3)
        ra.tap("L")
        time.sleep(3.0)
        ra.tap("START")
        time.sleep(1.2)
        self.assertEqual(read_file(os.path.join(self.save, PATTERN_FILE)),
                         pattern_image(flags=2, events=BEAT), "the click off was autosaved")
        end = time.monotonic() + 2.8
        while time.monotonic() < end:  # RetroArch rewinds a frame per command
            ra.command("REWIND")
            time.sleep(0.01)
        time.sleep(1.5)
        ra.quit()
        rec = ra.recording()
        pictures = self.frame_keys(rec, with_audio=False)
        first = {}
        original = [first.setdefault(k, j) for j, k in enumerate(pictures)]
        # The longest run of frames each showing the frame before the last one shown.
        best, run_end, run = 0, 0, 0
        for j in range(1, len(pictures)):
            run = run + 1 if original[j] < j and original[j] == original[j - 1] - 1 else 0
            if run > best:
                best, run_end = run, j
        self.assertGreaterEqual(best, 60, "rewind did not step back sixty frames")
        # Where rewinding went furthest back, and on from there: the same
        # pictures and sound as the first time, frame by frame.
        low = min(range(run_end, len(original)), key=lambda j: original[j])
        keys = self.frame_keys(rec)
        on = 0
        while low + 1 + on < len(keys) and keys[low + 1 + on] == keys[original[low] + 1 + on]:
            on += 1
        self.assertGreaterEqual(on, 40, "the core did not play on as before")
        last = rec.pick([len(pictures) - 1])[len(pictures) - 1]
        self.assertEqual(click_status(last), "ON")
        self.assertEqual(read_file(os.path.join(self.save, PATTERN_FILE)), pattern_image(events=BEAT))
        self.assertNotIn("State loaded", ra.log_text(), "rewinding is not a load to tell")


# RetroArch's default run-ahead of one frame with a second instance (the
# library copied and loaded again): both instances read the options, the
# click switched off is written to the pattern file once, and stopping
# writes nothing more.
class RunAheadSecondInstance(StateScenario):
    def test_the_pattern_file_is_written_once_with_a_second_instance(self):
        ra = self.frontend("run", record=True, settings=state_settings(
            run_ahead_enabled="true", run_ahead_frames="1", run_ahead_secondary_instance="true"))
        ra.wait_ready()
        time.sleep(0.3)
        ra.tap("L")
        time.sleep(0.5)
        ra.tap("START")
        time.sleep(1.2)
        ra.quit()
        log = ra.log_text()
        self.assertEqual(log.count('GET_VARIABLE: drumkit_volume = "100"'), 2,
                         "run-ahead did not start a second instance")
        self.assertEqual(writes_logged(ra), 1)
        self.assertEqual(read_file(os.path.join(self.save, PATTERN_FILE)),
                         pattern_image(flags=2, events=BEAT))
        rec = ra.recording()
        frames = sum(1 for _ in rec.frames())
        self.assertEqual(click_status(rec.pick([frames - 1])[frames - 1]), "OFF")


# Two RetroArch processes in netplay, the second joining as player 2 and
# taking the host's state (its beat), then the host switching the click
# off: each writes its own pattern file once for each change (the joining
# one first for the beat it took), and both end with the same pattern.
class Netplay(StateScenario):
    def test_two_players_in_netplay_play_one_pattern_and_write_it_once_each(self):
        port = rd.free_tcp_port()
        settings = state_settings(**NETPLAY_SETTINGS)
        host = self.frontend("host", settings=settings, args=["--host", "--port=%d" % port, "--nick=A"])
        host.wait_ready()
        time.sleep(1.0)
        client_save = os.path.join(self.work, "client_save")
        client = rd.RetroArch(CORE, os.path.join(self.work, "client"), client_save, info_dir=INFO_DIR,
                              settings=settings, args=["--connect=127.0.0.1", "--port=%d" % port, "--nick=B"])
        self.runs.append(client)
        client.start()
        client.wait_ready()
        end = time.monotonic() + 10
        while "You have joined as player 2" not in client.log_text() and time.monotonic() < end:
            time.sleep(0.2)
        self.assertIn("You have joined as player 2", client.log_text())
        time.sleep(0.5)
        host.tap("L")
        time.sleep(0.3)
        host.tap("START")
        time.sleep(1.5)
        host.quit()
        client.kill()
        for ra, writes in ((host, 1), (client, 2)):
            self.assertEqual(writes_logged(ra), writes, ra.log_path)
        self.assertEqual(read_file(os.path.join(self.save, PATTERN_FILE)), pattern_image(flags=2, events=BEAT))
        # RetroArch keeps a joining player's saves apart.
        self.assertEqual(read_file(os.path.join(client_save, ".netplay", PATTERN_FILE)),
                         pattern_image(flags=2, events=BEAT))


# A jam in netplay: the host starts recording, then the host's player and the
# joining one (player 2, on port 1, with the second player's option left off
# in both) hit pads through their own network pads. The peers stay in sync:
# the earlier of their two states, saved a moment apart after the jam and
# brought to the later one's frame in this process, is the later one byte for
# byte (a peer that had played anything differently, or held anything the
# other does not, would differ there); and each peer's pattern file, the
# host's written when it quits, holds the beat and both players' hits, the
# same bytes in both.
class NetplayJam(StateScenario):
    def test_both_players_record_into_one_loop_and_the_peers_stay_in_sync(self):
        port = rd.free_tcp_port()
        settings = state_settings(**NETPLAY_SETTINGS)
        host = self.frontend("host", settings=settings, args=["--host", "--port=%d" % port, "--nick=A"])
        host.wait_ready()
        # RetroArch sets netplay up before its command interface answers.
        self.assertNotIn("Failed to bind port", host.log_text(),
                         "port %d was taken between its choice and the host's start" % port)
        self.assertIn("You have joined as player 1", host.log_text())
        client_save = os.path.join(self.work, "client_save")
        client = rd.RetroArch(CORE, os.path.join(self.work, "client"), client_save, info_dir=INFO_DIR,
                              settings=settings, args=["--connect=127.0.0.1", "--port=%d" % port, "--nick=B"])
        self.runs.append(client)
        client.start()
        client.wait_ready()
        end = time.monotonic() + 20
        while time.monotonic() < end and not ("You have joined as player 2" in client.log_text()
                                              and "B has joined as player 2" in host.log_text()):
            time.sleep(0.1)
        self.assertIn("You have joined as player 2", client.log_text())
        self.assertIn("B has joined as player 2", host.log_text())
        time.sleep(0.5)
        host.tap("R")         # recording: the loop starts playing
        time.sleep(0.6)
        host.tap("UP")        # the host's high tom
        time.sleep(0.5)
        client.tap("RIGHT")   # the joining player's clap
        time.sleep(0.5)
        client.tap("X")       # and open hat
        time.sleep(1.5)       # every input in, the autosave due in both
        # A few frames apart, so that the comparison runs frames too.
        host.command("SAVE_STATE")
        states = [host.saved_state()]
        time.sleep(0.25)
        client.command("SAVE_STATE")
        states.append(client.saved_state())
        host.quit()
        client.quit()

        earlier, later = sorted(states, key=state_frame)
        gap = state_frame(later) - state_frame(earlier)
        self.assertLess(gap, 300, "the states were not saved a moment apart")
        core = core_runner.Core(CORE)
        try:
            brought = core.advance(earlier, gap)
        finally:
            core.close()
        self.assertTrue(brought == later, "the peers' states at frame %d differ (from byte %s)" % (
            state_frame(later), next((i for i, (x, y) in enumerate(zip(brought, later)) if x != y), None)))

        mine = read_file(os.path.join(self.save, PATTERN_FILE))
        theirs = read_file(os.path.join(client_save, ".netplay", PATTERN_FILE))
        self.assertEqual(theirs, mine, "the peers' pattern files differ")
        beat = {(tick, inst) for tick, inst, _ in BEAT}
        events = pattern_events(mine)
        self.assertEqual(beat, {(tick, inst) for tick, inst, _ in events} & beat)
        jammed = sorted(inst for tick, inst, _ in events if (tick, inst) not in beat)
        self.assertEqual(jammed, [3, 4, 7], "not the open hat and clap of player 2 and the high tom of player 1")


# The output volume from the options file: the same kick, played at 50 %,
# is the full one halved sample for sample (within the rounding).
class OptionsFile(Scenario):
    def kick(self, name, options=None):
        ra = self.frontend(name, record=True, settings=state_settings())
        if options:
            folder = os.path.join(ra.config_dir, "tindermoss Drum Kit")
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, "tindermoss Drum Kit.opt"), "w") as f:
                f.write(options)
        ra.wait_ready()
        time.sleep(0.3)
        ra.tap("B")
        time.sleep(0.6)
        ra.quit()
        rec = ra.recording()
        frames = sum(1 for _ in rec.frames())
        chunks = self.frame_chunks(rec, frames)
        hit = next(i for i, c in enumerate(chunks) if not silent(c))
        return ra, [v for c in chunks[hit:hit + 30] for v in c]

    def test_volume_50_from_the_options_file_halves_the_sound(self):
        _, full = self.kick("full")
        ra, half = self.kick("half", 'drumkit_volume = "50"\n')
        self.assertIn('GET_VARIABLE: drumkit_volume = "50"', ra.log_text())
        self.assertGreater(peak(full), 10000)
        self.assertEqual(len(half), len(full))
        worst = max(abs(2 * h - f) for h, f in zip(half, full))
        self.assertLessEqual(worst, 1, "not the full sound halved")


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
