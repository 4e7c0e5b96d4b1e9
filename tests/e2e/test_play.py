"""./play on a machine without a display: it builds the core, writes its own
RetroArch configuration, runs the headless demo and leaves screenshots of both
views, a WAV file and the pattern file of a beat played through RetroArch's
network pad, then swung, with a softer snare and a ghost hat, the open hat
muted.

Run:  python3 test_play.py --repo /path/to/checkout --build /path/to/build
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import unittest
import wave

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import retroarch_driver as rd  # noqa: E402
import screen_model as sm  # noqa: E402

REPO = BUILD = None

# The keys RetroArch 1.14 gives its hotkeys when a configuration says nothing.
DEFAULT_HOTKEYS = {
    "audio_mute": "f9", "cheat_index_minus": "t", "cheat_index_plus": "y",
    "cheat_toggle": "u", "desktop_menu_toggle": "f5", "exit_emulator": "escape",
    "fps_toggle": "f3", "frame_advance": "k", "game_focus_toggle": "scroll_lock",
    "grab_mouse_toggle": "f11", "hold_fast_forward": "l", "hold_slowmotion": "e",
    "load_state": "f4", "menu_toggle": "f1", "movie_record_toggle": "o",
    "netplay_game_watch": "i", "netplay_player_chat": "tilde", "pause_toggle": "p",
    "reset": "h", "rewind": "r", "save_state": "f2", "screenshot": "f8",
    "shader_next": "m", "shader_prev": "n", "shader_toggle": "comma",
    "state_slot_decrease": "f6", "state_slot_increase": "f7",
    "toggle_fast_forward": "space", "toggle_fullscreen": "f",
    "volume_down": "subtract", "volume_up": "add",
}

# Every controller button the core reads.
CORE_BUTTONS = ["b", "a", "y", "x", "up", "down", "left", "right",
                "l", "r", "l2", "r2", "l3", "r3", "start", "select"]


def extension_chunks(image, count):
    """The chunks of the pattern image's extension after `count` records, as
    {tag: payload}; {} when there is none."""
    ext = image[11 + 4 * count:]
    if not ext:
        return {}
    if ext[:4] != b"TMDX" or int.from_bytes(ext[4:8], "little") != len(ext) - 8:
        raise AssertionError("malformed extension %r" % ext[:16])
    chunks, at = {}, 8
    while at < len(ext):
        size = int.from_bytes(ext[at + 4:at + 8], "little")
        chunks[ext[at:at + 4]] = ext[at + 8:at + 8 + size]
        at += 8 + size
    return chunks


def parse_cfg(path):
    out = {}
    with open(path) as f:
        for line in f:
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.fullmatch(r'([a-z0-9_]+) = "(.*)"', line)
            if not m:
                raise AssertionError("%s: malformed line %r" % (path, line))
            out[m.group(1)] = m.group(2)
    return out


class PlayDemo(unittest.TestCase):
    def setUp(self):
        self.work = rd.scratch_dir("play")

    def tearDown(self):
        result = getattr(getattr(self, "_outcome", None), "result", None)
        failed = result is None or any(t is self for t, _ in result.errors + result.failures)
        if failed or os.environ.get("E2E_KEEP"):
            print("\nwork directory kept: " + self.work)
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    def test_headless_play_writes_screenshot_and_wav(self):
        work = self.work
        data_home = os.path.join(work, "data")
        home = os.path.join(work, "home")
        user_cfg = os.path.join(home, ".config", "retroarch", "retroarch.cfg")
        os.makedirs(os.path.dirname(user_cfg))
        with open(user_cfg, "w") as f:
            f.write('video_driver = "gl"\n# the user\'s own settings\n')
        env = dict(os.environ, XDG_DATA_HOME=data_home, HOME=home,
                   DRUMKIT_BUILD_DIR=BUILD, DRUMKIT_DEMO_PORT=str(rd.free_udp_port_pair()))
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        env.pop("XDG_CONFIG_HOME", None)
        proc = subprocess.run([os.path.join(REPO, "play")], env=env, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240)
        out = proc.stdout.decode(errors="replace")
        print(out)
        self.assertEqual(proc.returncode, 0, out)
        paths = {}
        for name in ("screenshot", "sequencer", "audio", "pattern file"):
            m = re.search(r"^play: %s: +(.+)$" % name, out, re.M)
            self.assertTrue(m, "play did not print the %s path" % name)
            paths[name] = m.group(1)
        data = os.path.join(data_home, "tindermoss-drumkit")
        for name, path in paths.items():
            self.assertTrue(path.startswith(data) and os.path.isfile(path), (name, path))
        png, seq_png, wav = paths["screenshot"], paths["sequencer"], paths["audio"]

        # The pattern: the recorded beat, its velocities, and the swing of 58 %
        # in the image's extension (the only chunk: the kit is untouched).
        saved = os.path.join(data, "demo", "run", "saves", "tindermoss-drumkit.dat")
        with open(saved, "rb") as f:
            pattern = f.read()
        count = int.from_bytes(pattern[9:11], "little")
        self.assertGreaterEqual(count, 10, "the demo recorded too few hits")
        self.assertEqual(extension_chunks(pattern, count), {b"SWNG": bytes([58])})
        events = [(int.from_bytes(pattern[11 + 4 * i:13 + 4 * i], "little"), pattern[13 + 4 * i],
                   pattern[14 + 4 * i]) for i in range(count)]
        # SELECT+A reached the core through RetroArch: the snare on the
        # second beat at 96, the hat under it at 48.
        self.assertIn((96, 1, 96), events)
        self.assertIn((96, 2, 48), events)
        # The printed pattern file is that pattern, for the drumkit tool.
        with open(paths["pattern file"], "rb") as f:
            self.assertEqual(f.read(), pattern)

        # The sequencer picture, SELECT held: the recorded steps shaded by
        # velocity, the loop playing, the swing under the tempo, the open hat
        # muted and the cursor on the ghost hat, four steps right and two rows
        # down (its velocity in the line under the help).
        seq = rd.read_png(seq_png)
        step = sm.seq_playhead_step(seq)
        self.assertIsNotNone(step, "no playhead column in the sequencer view")
        want = sm.Screen(seq=True, position=step * 24.0, events=events, cur_row=2, cur_col=4,
                         swing=58, mutes={3}, select=True)
        self.assertEqual(sm.compare(seq, want), [], "sequencer screenshot")

        # The pads view afterwards, playing the same loop, swung, the open hat
        # muted.
        img = rd.read_png(png)
        self.assertEqual((img.width, img.height), (640, 480))
        self.assertEqual(sm.read_title(img), "DRUM KIT")
        self.assertEqual(sm.transport(img), "PLAY")
        self.assertEqual(sm.read_bpm(img), 100)
        self.assertEqual(sm.read_hits(img), count)
        self.assertEqual(sm.read_text(img, 236, 34, 1, 9, sm.COL_TEXT), "SWING 58%")
        _, cx, cy, _ = sm.PAD_OF[3]
        self.assertEqual(sm.read_text(img, cx - 28, cy + 10, 1, 7, sm.COL_REC), "X MUTED")

        # The sound: 44.1 kHz 16-bit stereo, the beat audible, and at least
        # as long as recording the beat took. The demo plays by the clock, so
        # how many frames RetroArch ran meanwhile depends on the machine's
        # load; the stored ticks tell how many frames the recording lasted at
        # least (each hit stored up to half a step late or early, and the
        # swing moving an off-beat by less than a quarter of a step).
        ticks = [tick for tick, _, _ in events]
        recorded_frames = (max(ticks) - min(ticks) - 48) / sm.advance(0.0, 100)
        with wave.open(wav) as w:
            self.assertEqual((w.getnchannels(), w.getsampwidth(), w.getframerate()), (2, 2, 44100))
            self.assertGreaterEqual(w.getnframes(), recorded_frames * sm.FRAME_SAMPLES)
            frames = w.readframes(w.getnframes())
        samples = memoryview(frames).cast("h")
        self.assertEqual(samples[0::2].tolist(), samples[1::2].tolist())
        loud = sum(1 for i in range(0, len(samples), 2 * 735)
                   if max(abs(v) for v in samples[i:i + 2 * 735]) > 3000)
        self.assertGreater(loud, 20, "too few loud frames in the demo audio")

        # Its own configuration: a key for every button, none shared and none
        # also taken by a RetroArch hotkey; the user's configuration untouched.
        cfg = parse_cfg(os.path.join(data, "retroarch.cfg"))
        keys = {b: cfg.get("input_player1_" + b) for b in CORE_BUTTONS}
        self.assertNotIn(None, keys.values())
        self.assertNotIn("nul", keys.values())
        self.assertEqual(len(set(keys.values())), len(keys), "two buttons share a key")
        hotkeys = {h: cfg.get("input_" + h, k) for h, k in DEFAULT_HOTKEYS.items()}
        clashes = {h: k for h, k in hotkeys.items() if k in keys.values()}
        self.assertEqual(clashes, {}, "hotkeys on the drum keys")
        self.assertEqual(cfg["savefile_directory"], os.path.join(data, "saves"))
        with open(os.path.join(REPO, "core", "drumkit_libretro.info"), "rb") as f:
            info = f.read()
        with open(os.path.join(cfg["libretro_info_path"], "drumkit_libretro.info"), "rb") as f:
            self.assertEqual(f.read(), info)
        with open(user_cfg) as f:
            self.assertEqual(f.read(), 'video_driver = "gl"\n# the user\'s own settings\n')
        # Headless, no key can be pressed: no key table. And RetroArch's
        # history playlists are off, so no .lpl file is left anywhere.
        self.assertNotRegex(out, r"(?m)^Keys ", "key table printed for a headless run")
        self.assertEqual(cfg.get("history_list_enable"), "false")
        left = [os.path.join(d, n) for top in (data_home, home)
                for d, _, names in os.walk(top) for n in names if n.endswith(".lpl")]
        self.assertEqual(left, [], "playlists left behind")


def main():
    global REPO, BUILD
    parser = argparse.ArgumentParser()
    parser.add_argument("--repo", required=True)
    parser.add_argument("--build", required=True)
    args, rest = parser.parse_known_args()
    REPO, BUILD = os.path.abspath(args.repo), os.path.abspath(args.build)
    rd.ensure_tools()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
