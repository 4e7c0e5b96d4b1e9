"""The mouse in a real RetroArch 1.14 window: RetroArch draws with its gl video
driver into a window on an Xvfb display and reads the mouse with its x input
driver, and xdotool clicks on the picture. A click on a pad while recording
puts the drum into the pattern file, a click on a grid cell in the sequencer
switches that step on, and the screenshots are the screen model's pictures
(nothing drawn for the mouse, the cursor on the cell clicked).

Run:  python3 test_pointer.py --core path/to/drumkit_libretro.so

Installs Xvfb, xdotool and Mesa's software OpenGL from Debian's packages when
missing (RetroArch and ffmpeg come with the e2e setup). A press is held down
until the core has taken it (the pattern file shows it), so no frame rate or
timing decides whether a click arrives.
"""
import argparse
import os
import select
import shutil
import subprocess
import sys
import time
import unittest

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import retroarch_driver as rd  # noqa: E402
import screen_model as sm  # noqa: E402

CORE = None
PATTERN_FILE = "tindermoss-drumkit.dat"
INFO_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "core")
# Xvfb and xdotool, and the software OpenGL that RetroArch's gl driver draws
# with on a display without a graphics card.
X_PACKAGES = ["xvfb", "xdotool", "libgl1-mesa-dri", "libglx-mesa0"]
WAIT = 15.0  # seconds for anything to show; far more than it takes

# Where the clicks go, in picture pixels: the kick's pad (its body is
# columns 438..533, rows 330..393) and the closed hat's cell on step 6
# (columns 182..194, rows 128..153).
KICK_PAD = (486, 362)
HAT, HAT_STEP = 2, 5
HAT_CELL = (188, 140)
STEP_TICKS = 24


def installed(package):
    out = subprocess.run(["dpkg-query", "-W", "-f=${Status}", package],
                         stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    return out.returncode == 0 and out.stdout.decode().endswith(" installed")


def ensure_x_tools():
    """apt-get update, then apt-get install of the missing ones (as root, or
    through sudo without a password), waiting for another apt to finish."""
    missing = [p for p in X_PACKAGES if not installed(p)]
    if not missing:
        return
    if os.geteuid() == 0:
        prefix = []
    elif shutil.which("sudo") and subprocess.call(["sudo", "-n", "true"]) == 0:
        prefix = ["sudo", "-n"]
    else:
        raise RuntimeError("missing %s and no root rights to install them" % " ".join(missing))
    print("installing:", " ".join(missing), flush=True)
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    quiet = dict(check=True, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    wait = ["-o", "DPkg::Lock::Timeout=900"]
    subprocess.run(prefix + ["apt-get"] + wait + ["update", "-q"], **quiet)
    subprocess.run(prefix + ["apt-get"] + wait + ["install", "-y", "-q"] + missing, **quiet)
    still = [p for p in missing if not installed(p)]
    if still:
        raise RuntimeError("still missing after install: " + " ".join(still))


class Xvfb:
    """A virtual X display of its own: Xvfb picks a free display number and
    tells it when it accepts connections (-displayfd), so neither a busy
    number nor a slow start can trip the test."""

    def __init__(self, workdir):
        self.log_path = os.path.join(workdir, "xvfb.log")
        self.proc = None
        self.display = None

    def start(self):
        read_end, write_end = os.pipe()
        with open(self.log_path, "wb") as log:
            self.proc = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=log, stderr=subprocess.STDOUT,
                stdin=subprocess.DEVNULL, start_new_session=True, preexec_fn=rd._die_with_parent)
        os.close(write_end)
        got = b""
        end = time.monotonic() + WAIT
        try:
            while not got.endswith(b"\n"):
                left = end - time.monotonic()
                if left <= 0 or not select.select([read_end], [], [], left)[0]:
                    raise RuntimeError("Xvfb did not start")
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise RuntimeError("Xvfb exited (%s)" % self.log_tail())
                got += chunk
        finally:
            os.close(read_end)
        self.display = ":" + got.decode().strip()
        return self

    def log_tail(self):
        try:
            with open(self.log_path, "rb") as f:
                return f.read().decode(errors="replace")[-2000:]
        except OSError:
            return ""

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


class Window:
    """RetroArch's window on the display, clicked with xdotool at picture
    pixels (scaled to the window when RetroArch made it larger)."""

    def __init__(self, display, pid):
        self.env = dict(os.environ, DISPLAY=display)
        end = time.monotonic() + WAIT
        ids = []
        while not ids:
            if time.monotonic() > end:
                raise RuntimeError("RetroArch's window did not appear")
            ids = self.xdotool("search", "--onlyvisible", "--pid", str(pid), check=False).split()
            if not ids:
                time.sleep(0.05)
        self.id = ids[0]
        geometry = dict(line.split("=", 1) for line in
                        self.xdotool("getwindowgeometry", "--shell", self.id).split())
        self.width, self.height = int(geometry["WIDTH"]), int(geometry["HEIGHT"])
        if self.width * rd.FRAME_H != self.height * rd.FRAME_W:
            raise RuntimeError("window of %dx%d is not 4:3" % (self.width, self.height))

    def xdotool(self, *args, check=True):
        out = subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, timeout=WAIT)
        if check and out.returncode != 0:
            raise RuntimeError("xdotool %s: %s" % (" ".join(args), out.stderr.decode()))
        return out.stdout.decode()

    def move(self, x, y):
        """The mouse over the middle of picture pixel (x, y), once X has
        moved it (--sync)."""
        wx = (2 * x + 1) * self.width // (2 * rd.FRAME_W)
        wy = (2 * y + 1) * self.height // (2 * rd.FRAME_H)
        self.xdotool("mousemove", "--window", self.id, "--sync", str(wx), str(wy))

    def click_until(self, x, y, taken):
        """Presses the left button over (x, y) and holds it until taken()
        says the core has seen the press, then lets go: a press shorter than
        one of RetroArch's polls would never reach the core."""
        self.move(x, y)
        self.xdotool("mousedown", "1")
        try:
            end = time.monotonic() + WAIT
            while not taken():
                if time.monotonic() > end:
                    raise AssertionError("the click at (%d, %d) did not reach the core" % (x, y))
                time.sleep(0.02)
        finally:
            self.xdotool("mouseup", "1")


def pattern_events(path):
    """The (tick, inst, vel) records of the pattern file's first two bars; []
    while there is no file."""
    try:
        with open(path, "rb") as f:
            data = f.read()
    except FileNotFoundError:
        return []
    n = int.from_bytes(data[9:11], "little")
    return [(int.from_bytes(data[11 + 4 * i:13 + 4 * i], "little"), data[13 + 4 * i],
             data[14 + 4 * i]) for i in range(n)]


class PointerClicks(unittest.TestCase):
    def setUp(self):
        self.work = rd.scratch_dir("PointerClicks")
        self.save = os.path.join(self.work, "save")
        self.xvfb = None
        self.ra = None

    def tearDown(self):
        if self.ra:
            self.ra.kill()
        if self.xvfb:
            self.xvfb.stop()
        result = getattr(getattr(self, "_outcome", None), "result", None)
        failed = result is None or any(t is self for t, _ in result.errors + result.failures)
        if failed or os.environ.get("E2E_KEEP"):
            print("\nwork directory kept: " + self.work)
            if self.ra:
                print("--- %s ---\n%s" % (self.ra.log_path, self.ra.log_tail(15)))
        else:
            shutil.rmtree(self.work, ignore_errors=True)

    def wait_screen(self, probe, want):
        """Screenshots until probe(picture) is want; the last picture."""
        end = time.monotonic() + WAIT
        while True:
            shot = self.ra.screenshot()
            if probe(shot) == want:
                return shot
            if time.monotonic() > end:
                self.fail("the screen shows %r, not %r" % (probe(shot), want))
            time.sleep(0.05)

    def assertScreen(self, img, state, what):
        self.assertEqual(sm.compare(img, state, meter=False), [],
                         "%s differs from the expected picture" % what)

    def test_a_click_plays_a_pad_and_switches_a_grid_cell(self):
        self.xvfb = Xvfb(self.work).start()
        self.ra = rd.RetroArch(CORE, os.path.join(self.work, "run"), self.save, info_dir=INFO_DIR,
                               display=self.xvfb.display, settings={
                                   "video_driver": "gl", "input_driver": "x",
                                   "video_fullscreen": "false",
                                   "video_windowed_fullscreen": "false",
                                   "video_scale": "1.000000",
                                   "video_window_save_positions": "false",
                                   "video_font_enable": "false", "video_vsync": "false"})
        self.ra.start()
        self.ra.wait_ready()
        window = Window(self.xvfb.display, self.ra.proc.pid)
        path = os.path.join(self.save, PATTERN_FILE)

        # Recording (R is a tap: it starts on the release), a click on the
        # kick's pad records the kick at full velocity.
        self.ra.tap("R")
        self.wait_screen(sm.transport, "REC")
        window.click_until(*KICK_PAD, taken=lambda: pattern_events(path) != [])
        events = pattern_events(path)
        self.assertEqual([(inst, vel) for _, inst, vel in events], [(0, 127)])
        kick_tick = events[0][0]
        self.ra.tap("L")
        # Stopped, the mouse still over the pad: the pads view as ever.
        shot = self.wait_screen(sm.transport, "STOP")
        self.assertScreen(shot, sm.Screen(events=[(kick_tick, 0)]), "the pads view")

        # In the sequencer a click on the closed hat's sixth cell switches
        # that step on and brings the cursor there.
        self.ra.tap("R2")
        self.wait_screen(sm.read_title, "SEQUENCER")
        hat = (HAT_STEP * STEP_TICKS, HAT, 127)
        window.click_until(*HAT_CELL, taken=lambda: hat in pattern_events(path))
        shot = self.ra.screenshot()
        self.assertScreen(shot, sm.Screen(seq=True, events=[(kick_tick, 0), hat[:2]],
                                          cur_row=HAT, cur_col=HAT_STEP), "the sequencer")
        self.ra.quit()
        self.assertEqual(sorted(pattern_events(path)), sorted([(kick_tick, 0, 127), hat]))


def main():
    global CORE
    parser = argparse.ArgumentParser()
    parser.add_argument("--core", required=True)
    args, rest = parser.parse_known_args()
    CORE = os.path.abspath(args.core)
    if not os.path.exists(CORE):
        sys.exit("core not found: " + CORE)
    rd.ensure_tools()
    ensure_x_tools()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
