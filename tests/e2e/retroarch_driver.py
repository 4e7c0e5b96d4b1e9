"""Runs RetroArch 1.14 headless with a libretro core and talks to it the way a
player's frontend session would: controller input through RetroArch's network
pad, screenshots and quit through its UDP command interface, and a lossless
recording (ffv1 video, pcm_s16le audio in Matroska) of every frame the core
hands over, with the core's exact audio.

Only the Python standard library is used; RetroArch and ffmpeg come from
Debian's packages and are installed when missing.
"""
import array
import ctypes
import os
import random
import shutil
import signal
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

# libretro joypad button ids.
BUTTON = dict(B=0, Y=1, SELECT=2, START=3, UP=4, DOWN=5, LEFT=6, RIGHT=7,
              A=8, X=9, L=10, R=11, L2=12, R2=13, L3=14, R3=15)

FRAME_W, FRAME_H = 640, 480
SAMPLES_PER_FRAME = 735

REQUIRED = {"retroarch": "retroarch", "ffmpeg": "ffmpeg", "ffprobe": "ffmpeg"}


def ensure_tools():
    """Installs RetroArch and ffmpeg from Debian's packages when missing
    (as root, or through sudo without a password)."""
    missing = sorted({pkg for tool, pkg in REQUIRED.items() if shutil.which(tool) is None})
    if not missing:
        return
    if os.geteuid() == 0:
        prefix = []
    elif shutil.which("sudo") and subprocess.call(["sudo", "-n", "true"]) == 0:
        prefix = ["sudo", "-n"]
    else:
        raise RuntimeError("missing %s and no root rights to install them" % " ".join(missing))
    env = dict(os.environ, DEBIAN_FRONTEND="noninteractive")
    print("installing:", " ".join(missing), flush=True)
    quiet = dict(check=True, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    subprocess.run(prefix + ["apt-get", "update", "-q"], **quiet)
    subprocess.run(prefix + ["apt-get", "install", "-y", "-q"] + missing, **quiet)
    still = [tool for tool in REQUIRED if shutil.which(tool) is None]
    if still:
        raise RuntimeError("still missing after install: " + " ".join(still))


def free_udp_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def _ephemeral_low():
    """The first port of the kernel's range for ports it hands out by itself."""
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 32768


def free_tcp_port():
    """A TCP port free on every address for a server of RetroArch's to bind
    (netplay's host). It lies below the kernel's range of ephemeral ports,
    so no connection opened on this machine meanwhile can be given it
    before RetroArch binds it: only a program binding that very number
    could take it first."""
    rng = random.SystemRandom()
    high = _ephemeral_low()
    while True:
        port = rng.randrange(20000, high)
        held = []
        try:
            for family, address in ((socket.AF_INET, "0.0.0.0"), (socket.AF_INET6, "::")):
                if family == socket.AF_INET6 and not socket.has_ipv6:
                    continue
                s = socket.socket(family, socket.SOCK_STREAM)
                held.append(s)
                if family == socket.AF_INET6:
                    s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
                s.bind((address, port))
            return port
        except OSError:
            continue
        finally:
            for s in held:
                s.close()


def free_udp_port_pair():
    """A port P where P and P + 1 are both free (./play's demo takes the
    network pad's port as the command port + 1)."""
    while True:
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as a, \
                socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as b:
            a.bind(("127.0.0.1", 0))
            port = a.getsockname()[1]
            if port >= 65535:
                continue
            try:
                b.bind(("127.0.0.1", port + 1))
            except OSError:
                continue
            return port


# ---- pictures -----------------------------------------------------------------

class Image:
    """An RGB picture; px() gives 0xRRGGBB."""

    def __init__(self, width, height, rgb):
        self.width, self.height, self.rgb = width, height, rgb

    def px(self, x, y):
        o = (y * self.width + x) * 3
        d = self.rgb
        return d[o] << 16 | d[o + 1] << 8 | d[o + 2]

    def row_bytes(self, y):
        return self.rgb[y * self.width * 3:(y + 1) * self.width * 3]


def _paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


PNG_END = b"\x00\x00\x00\x00IEND\xaeB`\x82"  # the empty IEND chunk and its CRC


def png_complete(path):
    """Whether the file at path is a PNG file written to its end."""
    try:
        with open(path, "rb") as f:
            head = f.read(8)
            f.seek(-len(PNG_END), os.SEEK_END)
            return head == b"\x89PNG\r\n\x1a\n" and f.read() == PNG_END
    except OSError:
        return False


def read_png(path):
    """Decodes an 8-bit RGB or RGBA, non-interlaced PNG into an Image."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("%s: not a PNG file" % path)
    pos, idat, header = 8, [], None
    while pos < len(data):
        (length,) = struct.unpack(">I", data[pos:pos + 4])
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat.append(body)
        elif kind == b"IEND":
            break
    width, height, depth, ctype, _, _, interlace = header
    if depth != 8 or ctype not in (2, 6) or interlace:
        raise ValueError("%s: unsupported PNG layout %r" % (path, header))
    bpp = 3 if ctype == 2 else 4
    stride = width * bpp
    raw = zlib.decompress(b"".join(idat))
    out = bytearray()
    prev = bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prev[i]
            c = prev[i - bpp] if i >= bpp else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 255
            elif ftype == 2:
                line[i] = (line[i] + b) & 255
            elif ftype == 3:
                line[i] = (line[i] + ((a + b) >> 1)) & 255
            elif ftype == 4:
                line[i] = (line[i] + _paeth(a, b, c)) & 255
            elif ftype != 0:
                raise ValueError("%s: bad filter %d" % (path, ftype))
        out += line if bpp == 3 else bytes(v for i, v in enumerate(line) if i % 4 != 3)
        prev = line
    return Image(width, height, bytes(out))


# ---- recordings ----------------------------------------------------------------

RECORD_CONFIG = """vcodec = ffv1
acodec = pcm_s16le
pix_fmt = bgr0
format = matroska
threads = 1
"""


class Recording:
    """A Matroska file written by RetroArch's --record: every video frame the
    core handed over, and its audio."""

    def __init__(self, path):
        self.path = path

    def frames(self):
        """Yields (index, Image) for every recorded video frame, in order."""
        size = FRAME_W * FRAME_H * 3
        proc = subprocess.Popen(
            ["ffmpeg", "-v", "error", "-i", self.path, "-map", "0:v:0",
             "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
            stdout=subprocess.PIPE)
        try:
            i = 0
            while True:
                buf = proc.stdout.read(size)
                if len(buf) < size:
                    break
                yield i, Image(FRAME_W, FRAME_H, buf)
                i += 1
        finally:
            if proc.poll() is None:
                proc.kill()  # stopped early: no broken-pipe complaints
            proc.stdout.close()
            proc.wait()

    def scan(self, probe):
        """probe(image) for every frame, as a list."""
        return [probe(img) for _, img in self.frames()]

    def pick(self, indices):
        """The frames with the given indices, as {index: Image}."""
        want = set(indices)
        got = {}
        for i, img in self.frames():
            if i in want:
                got[i] = img
                if len(got) == len(want):
                    break
        return got

    def audio(self):
        """(left, right): the recorded 16-bit samples of both channels."""
        raw = subprocess.run(
            ["ffmpeg", "-v", "error", "-i", self.path, "-map", "0:a:0",
             "-f", "s16le", "-acodec", "pcm_s16le", "-"],
            stdout=subprocess.PIPE, check=True).stdout
        samples = array.array("h")
        samples.frombytes(raw[:len(raw) // 4 * 4])
        if sys.byteorder != "little":
            samples.byteswap()
        return samples[0::2], samples[1::2]


# ---- the frontend ----------------------------------------------------------------

def _die_with_parent():
    # RetroArch must not outlive the test process, whatever ends it.
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass


class RetroArch:
    """One headless RetroArch process running the core without content.

    save_dir is the frontend's save directory (created when missing); record
    writes every frame into workdir/record.mkv; max_frames ends the run by
    itself after that many frames and writes the last frame to
    workdir/final.png. states_dir and config_dir (created when missing) are
    where save states go uncompressed and where options files are read;
    settings adds configuration keys or overrides them; args go on
    RetroArch's command line (--host, --connect=...); env adds variables to
    its environment (LD_PRELOAD, ...); display is the X display a window
    opens on (none: no display at all)."""

    def __init__(self, core, workdir, save_dir, record=False, max_frames=None, info_dir=None,
                 states_dir=None, config_dir=None, settings=None, args=(), env=None, display=None):
        self.core = os.path.abspath(core)
        self.workdir = workdir
        self.save_dir = save_dir
        self.record = record
        self.max_frames = max_frames
        self.info_dir = info_dir
        self.states_dir = states_dir or os.path.join(workdir, "states")
        self.config_dir = config_dir or os.path.join(workdir, "config")
        self.settings = settings or {}
        self.args = list(args)
        self.env = dict(env or {})
        self.display = display
        self.shots = os.path.join(workdir, "screenshots")
        self.home = os.path.join(workdir, "home")
        self.log_path = os.path.join(workdir, "retroarch.log")
        self.record_path = os.path.join(workdir, "record.mkv")
        self.final_png = os.path.join(workdir, "final.png")
        # The test's own socket is bound before RetroArch's ports are picked,
        # so the kernel cannot give it one of them while RetroArch starts.
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind(("127.0.0.1", 0))
        self.cmd_port = free_udp_port()
        self.pad_port = free_udp_port()
        while self.pad_port == self.cmd_port:
            self.pad_port = free_udp_port()
        self.proc = None
        self.shot_count = 0

    def config_text(self):
        lines = {
            "video_driver": "null", "audio_driver": "null", "input_driver": "null",
            "input_joypad_driver": "null", "menu_driver": "null",
            "vrr_runloop_enable": "true", "video_gpu_screenshot": "false",
            "gamemode_enable": "false", "quit_press_twice": "false",
            "config_save_on_exit": "false", "pause_nonactive": "false",
            "network_cmd_enable": "true", "network_cmd_port": str(self.cmd_port),
            "network_remote_enable": "true", "network_remote_enable_user_p1": "true",
            "network_remote_base_port": str(self.pad_port),
            "savefile_directory": self.save_dir, "screenshot_directory": self.shots,
            "sort_savefiles_enable": "false", "sort_savefiles_by_content_enable": "false",
            "auto_screenshot_filename": "true", "savestate_auto_save": "false",
            "rewind_enable": "false",
            "savestate_directory": self.states_dir, "savestate_file_compression": "false",
            "rgui_config_directory": self.config_dir, "core_info_cache_enable": "false",
        }
        if self.info_dir:
            lines["libretro_info_path"] = self.info_dir
        lines.update(self.settings)
        return "".join('%s = "%s"\n' % kv for kv in lines.items())

    def start(self):
        for d in (self.workdir, self.save_dir, self.shots, self.home, self.states_dir,
                  self.config_dir):
            os.makedirs(d, exist_ok=True)
        cfg = os.path.join(self.workdir, "retroarch.cfg")
        with open(cfg, "w") as f:
            f.write(self.config_text())
        cmd = ["retroarch", "--verbose", "--config", cfg, "-L", self.core] + self.args
        if self.record:
            rcfg = os.path.join(self.workdir, "record.cfg")
            with open(rcfg, "w") as f:
                f.write(RECORD_CONFIG)
            cmd += ["--record", self.record_path, "--recordconfig", rcfg]
        if self.max_frames:
            cmd += ["--max-frames=%d" % self.max_frames, "--max-frames-ss",
                    "--max-frames-ss-path=" + self.final_png]
        env = dict(os.environ, DBUS_FATAL_WARNINGS="0", HOME=self.home,
                   XDG_CONFIG_HOME=os.path.join(self.home, ".config"), **self.env)
        env.pop("DISPLAY", None)
        env.pop("WAYLAND_DISPLAY", None)
        if self.display:
            env["DISPLAY"] = self.display
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen(cmd, stdout=self.log, stderr=subprocess.STDOUT,
                                     stdin=subprocess.DEVNULL, env=env,
                                     start_new_session=True, preexec_fn=_die_with_parent)
        return self

    def wait_ready(self, timeout=30.0):
        """Waits until the command interface answers VERSION: the core runs."""
        self.sock.settimeout(0.1)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if self.proc.poll() is not None:
                raise RuntimeError("RetroArch exited early (%d)\n%s" % (self.proc.returncode, self.log_tail()))
            self.command("VERSION")
            try:
                reply, _ = self.sock.recvfrom(256)
                if reply.strip():
                    return reply.decode().strip()
            except socket.timeout:
                pass
        raise RuntimeError("RetroArch did not answer VERSION\n" + self.log_tail())

    def command(self, text):
        self.sock.sendto(text.encode(), ("127.0.0.1", self.cmd_port))

    def pad(self, *changes):
        """Sends button changes, e.g. pad(("B", 1), ("R", 1), ("B", 0)). Each is
        one datagram; RetroArch takes one per frame, so they land in
        consecutive frames in this order."""
        for name, down in changes:
            msg = struct.pack("<iiiiH2x", 0, 1, 0, BUTTON[name], 1 if down else 0)
            self.sock.sendto(msg, ("127.0.0.1", self.pad_port))

    def tap(self, name, hold=0.1):
        self.pad((name, 1))
        time.sleep(hold)
        self.pad((name, 0))

    def status(self, timeout=5.0):
        """RetroArch's answer to GET_STATUS: 'PLAYING', 'PAUSED', ..."""
        self.sock.settimeout(0.1)
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            self.command("GET_STATUS")
            try:
                while True:  # late answers to earlier commands come first
                    words = self.sock.recvfrom(512)[0].decode(errors="replace").split()
                    if words[:1] == ["GET_STATUS"] and len(words) > 1:
                        return words[1]
            except socket.timeout:
                pass
        raise RuntimeError("RetroArch did not answer GET_STATUS\n" + self.log_tail())

    def set_paused(self, paused, timeout=5.0):
        want = "PAUSED" if paused else "PLAYING"
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            state = self.status()
            if state == want:
                return
            if state in ("PAUSED", "PLAYING"):
                self.command("PAUSE_TOGGLE")
            time.sleep(0.05)
        raise RuntimeError("RetroArch is not %s\n%s" % (want.lower(), self.log_tail()))

    def screenshot(self, timeout=10.0):
        """A screenshot of the current frame. RetroArch writes it from the
        core's frame buffer on a thread of its own, so it is paused
        meanwhile: a frame the core drew over the buffer during the writing
        would tear the picture."""
        self.set_paused(True)
        before = set(os.listdir(self.shots))
        self.command("SCREENSHOT")
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            new = [n for n in set(os.listdir(self.shots)) - before if n.endswith(".png")]
            # The file appears when the writer opens it: it is done once it
            # ends with the PNG's closing chunk.
            if new and png_complete(os.path.join(self.shots, new[0])):
                self.shot_count += 1
                kept = os.path.join(self.workdir, "shot%d.png" % self.shot_count)
                os.replace(os.path.join(self.shots, new[0]), kept)
                self.set_paused(False)
                return read_png(kept)
            time.sleep(0.05)
        raise RuntimeError("no complete screenshot appeared\n" + self.log_tail())

    def quit(self, timeout=20.0):
        """Asks RetroArch to quit (the core unloads and saves) and waits."""
        self.command("QUIT")
        return self.wait(timeout)

    def wait(self, timeout=30.0):
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.kill()
            raise RuntimeError("RetroArch did not exit\n" + self.log_tail())
        self.close()
        if rc != 0:
            raise RuntimeError("RetroArch exited with %d\n%s" % (rc, self.log_tail()))
        return rc

    def kill(self):
        if self.proc and self.proc.poll() is None:
            try:
                os.killpg(self.proc.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.proc.wait()
        self.close()

    def close(self):
        if self.sock:
            self.sock.close()
            self.sock = None
        if getattr(self, "log", None):
            self.log.close()
            self.log = None

    def log_tail(self, lines=40):
        try:
            with open(self.log_path, "rb") as f:
                text = f.read().decode(errors="replace")
        except OSError:
            return ""
        return "\n".join(text.splitlines()[-lines:])

    def recording(self):
        return Recording(self.record_path)

    def state_file(self):
        """The core's bytes in the (uncompressed) save state of slot 0:
        RetroArch writes "RASTATE", a version byte, then chunks of a 4-byte
        tag and a little-endian u32 length, the core's in "MEM "."""
        names = [n for n in os.listdir(self.states_dir) if n.endswith(".state")]
        if len(names) != 1:
            raise RuntimeError("expected one state file, found %r" % names)
        with open(os.path.join(self.states_dir, names[0]), "rb") as f:
            data = f.read()
        if data[:7] != b"RASTATE":
            raise ValueError("not an uncompressed RetroArch state")
        at = 8
        while at + 8 <= len(data):
            tag, size = data[at:at + 4], struct.unpack("<I", data[at + 4:at + 8])[0]
            if tag == b"MEM ":
                return data[at + 8:at + 8 + size]
            at += 8 + size
        raise ValueError("no MEM chunk in the state file")

    def saved_state(self, timeout=10.0):
        """The core's bytes of the state SAVE_STATE asked for, once the file
        is written to its end (its own header names its size)."""
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            try:
                mem = self.state_file()
                if len(mem) >= 16 and int.from_bytes(mem[8:12], "little") == len(mem):
                    return mem
            except (RuntimeError, ValueError, OSError):
                pass
            time.sleep(0.05)
        raise RuntimeError("no complete state file appeared\n" + self.log_tail())

    def log_text(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode(errors="replace")

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.kill()
        return False


def scratch_dir(name):
    """A fresh directory for one test, under $E2E_WORKDIR or the system's
    temporary directory."""
    base = os.environ.get("E2E_WORKDIR") or tempfile.gettempdir()
    return tempfile.mkdtemp(prefix="drumkit-e2e-%s-" % name, dir=base)
