"""Starts the system's RetroArch as a user would after installing the
package: its own default directories (from /etc/retroarch.cfg), the core
given by name only, and checks that the first frame is the idle pads view.

Usage: python3 first_frame.py WORKDIR
"""
import os
import subprocess
import sys

sys.dont_write_bytecode = True
E2E = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e")
sys.path.insert(0, E2E)

import retroarch_driver as rd  # noqa: E402
import screen_model as sm  # noqa: E402


def main():
    work = os.path.abspath(sys.argv[1])
    home = os.path.join(work, "home")
    os.makedirs(home, exist_ok=True)
    # Only the drivers change: no display, sound or input device here. The
    # directories stay RetroArch's defaults; no cache file is left in the
    # system's info directory.
    append = os.path.join(work, "headless.cfg")
    with open(append, "w") as f:
        for key, value in (("video_driver", "null"), ("audio_driver", "null"),
                           ("input_driver", "null"), ("input_joypad_driver", "null"),
                           ("menu_driver", "null"), ("config_save_on_exit", "false"),
                           ("core_info_cache_enable", "false")):
            f.write('%s = "%s"\n' % (key, value))
    png = os.path.join(work, "first.png")
    log = os.path.join(work, "retroarch.log")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               DBUS_FATAL_WARNINGS="0")
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    with open(log, "wb") as out:
        rc = subprocess.call(
            ["retroarch", "--verbose", "--appendconfig", append, "-L", "drumkit_libretro",
             "--max-frames=1", "--max-frames-ss", "--max-frames-ss-path=" + png],
            stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env, timeout=60)
    with open(log, errors="replace") as f:
        text = f.read()
    found = [line for line in text.splitlines() if "matches core file" in line]
    if rc != 0 or not found or not os.path.exists(png):
        sys.exit("RetroArch did not run the installed core (exit %d)\n%s"
                 % (rc, "\n".join(text.splitlines()[-30:])))
    print(found[0].strip())
    img = rd.read_png(png)
    if (img.width, img.height) != (640, 480):
        sys.exit("first frame is %dx%d, not 640x480" % (img.width, img.height))
    diffs = sm.compare(img, sm.Screen(), meter=False)
    if diffs:
        sys.exit("first frame differs from the idle pads view:\n  " + "\n  ".join(diffs))
    print("first frame: the idle pads view, 640x480")


if __name__ == "__main__":
    main()
