"""What the drum kit's 640x480 picture should look like, built independently of
the core from the screen geometry, palette and font, so that frames captured
from a real frontend can be compared pixel for pixel.

Colour words are 0xRRGGBB ints. A Canvas is a flat list of them, row-major.
Colour blends are computed exactly as the core does them in single precision
(float32 rounding is emulated with fractions).
"""
from fractions import Fraction
import math

W, H = 640, 480

COL_BG = 0x101216
COL_PANEL = 0x191C22
COL_RULE = 0x2B3039
COL_TEXT = 0xECEEF2
COL_DIM = 0x8C93A1
COL_REC = 0xF0503F
COL_METER = 0x3DBB80
COL_BEAT = 0x4A505C
COL_CELL = 0x22262E
COL_CELL_ALT = 0x1C2027
COL_CELL_PLAYHEAD = 0x3A404B

INST_COLOR = [0xD2372B, 0xF2C230, 0x3DBB80, 0x2DB7BF, 0x9877D8,
              0x7381F0, 0x5B86E0, 0xF58C3A, 0xE65B9F, 0x94B83A]
INST_NAME = ["KICK", "SNARE", "CL HAT", "OP HAT", "HI TOM",
             "MID TOM", "LOW TOM", "CLAP", "CRASH", "RIDE"]
INST_SHORT = ["KICK", "SNARE", "CL HH", "OP HH", "TOM 1",
              "TOM 2", "TOM 3", "CLAP", "CRASH", "RIDE"]
INST_KEY = ["B", "A", "Y", "X", "UP", "LEFT", "DOWN", "RIGHT", "L2", "L3"]

# Pads in drawing order: (instrument, centre x, centre y, height).
PADS = [(8, 56, 146, 44), (9, 158, 146, 44), (4, 154, 218, 64),
        (5, 52, 290, 64), (7, 256, 290, 64), (6, 154, 362, 64),
        (3, 486, 218, 64), (2, 384, 290, 64), (1, 588, 290, 64),
        (0, 486, 362, 64)]
PAD_OF = {p[0]: p for p in PADS}

# The public-domain 8x8 font, glyphs for code points 32..126 (8 bytes each,
# byte i = pixel row i, bit j = column j from the left). Everything else is blank.
_GLYPH_HEX = (
    '0000000000000000183c3c1818001800363600000000000036367f367f363600'
    '0c3e031e301f0c00006333180c6663001c361c6e3b336e000606030000000000'
    '180c0606060c1800060c1818180c060000663cff3c660000000c0c3f0c0c0000'
    '00000000000c0c060000003f0000000000000000000c0c006030180c06030100'
    '3e63737b6f673e000c0e0c0c0c0c3f001e33301c06333f001e33301c30331e00'
    '383c36337f3078003f031f3030331e001c06031f33331e003f3330180c0c0c00'
    '1e33331e33331e001e33333e30180e00000c0c00000c0c00000c0c00000c0c06'
    '180c0603060c180000003f00003f0000060c1830180c06001e3330180c000c00'
    '3e637b7b7b031e000c1e33333f3333003f66663e66663f003c66030303663c00'
    '1f36666666361f007f46161e16467f007f46161e16060f003c66030373667c00'
    '3333333f333333001e0c0c0c0c0c1e007830303033331e006766361e36666700'
    '0f06060646667f0063777f7f6b63630063676f7b736363001c36636363361c00'
    '3f66663e06060f001e3333333b1e38003f66663e366667001e33070e38331e00'
    '3f2d0c0c0c0c1e003333333333333f0033333333331e0c006363636b7f776300'
    '6363361c1c3663003333331e0c0c1e007f6331184c667f001e06060606061e00'
    '03060c18306040001e18181818181e00081c36630000000000000000000000ff'
    '0c0c18000000000000001e303e336e000706063e66663b0000001e3303331e00'
    '3830303e33336e0000001e333f031e001c36060f06060f0000006e33333e301f'
    '0706366e666667000c000e0c0c0c1e00300030303033331e070666361e366700'
    '0e0c0c0c0c0c1e000000337f7f6b630000001f333333330000001e3333331e00'
    '00003b66663e060f00006e33333e307800003b6e66060f0000003e031e301f00'
    '080c3e0c0c2c18000000333333336e0000003333331e0c000000636b7f7f3600'
    '000063361c36630000003333333e301f00003f190c263f00380c0c070c0c3800'
    '1818180018181800070c0c380c0c07006e3b000000000000'
)
_GLYPHS = bytes.fromhex(_GLYPH_HEX)


def glyph(code):
    """The 8 row bytes of a character code; bytes 128..255 show as '?'."""
    if code >= 128:
        code = 63
    if 32 <= code <= 126:
        return _GLYPHS[(code - 32) * 8:(code - 31) * 8]
    return bytes(8)


_GLYPH_BY_PATTERN = {}
for _c in range(126, 31, -1):  # so that the space wins for the blank pattern
    _GLYPH_BY_PATTERN[glyph(_c)] = chr(_c)


# ---- single-precision arithmetic -------------------------------------------

def f32(x):
    """x (a Fraction or number) rounded to the nearest float32, ties to even."""
    x = Fraction(x)
    if x == 0:
        return x
    sign = -1 if x < 0 else 1
    x = abs(x)
    e = x.numerator.bit_length() - x.denominator.bit_length()
    if x < Fraction(2) ** e:
        e -= 1
    scale = Fraction(2) ** (23 - e)
    m = x * scale
    n = math.floor(m)
    r = m - n
    if r > Fraction(1, 2) or (r == Fraction(1, 2) and n % 2):
        n += 1
    return sign * Fraction(n) / scale


def mixc(a, b, t):
    """Blend of colour a towards b by the float32 fraction t, per channel:
    trunc(fmaf(1 - t, ca, cb * t)) in single precision."""
    t = f32(t)
    u = f32(1 - t)
    out = 0
    for shift in (16, 8, 0):
        ca = (a >> shift) & 255
        cb = (b >> shift) & 255
        v = f32(u * ca + f32(cb * t))
        out |= int(v) << shift
    return out


def flash_t(frames_left):
    """Pad blend amount for a flash counter 0..8: fmaf(k / 8, 0.6f, 0.22f)."""
    return f32(Fraction(frames_left, 8) * f32(Fraction('0.6')) + f32(Fraction('0.22')))


def pad_body(inst, frames_left=0):
    return mixc(COL_BG, INST_COLOR[inst], flash_t(frames_left))


# ---- the transport clock, in double precision as the engine runs it ---------

FRAME_SAMPLES = 735


def advance(position, bpm, frames=1):
    """Playhead after `frames` more rendered frames at the whole tempo bpm."""
    inc = ((bpm * 96.0) / 60.0) / 44100.0
    for _ in range(frames * FRAME_SAMPLES):
        position = position + inc
        if position >= 768.0:
            position = position - 768.0
    return position


def quantised_tick(position):
    """Tick at which a hit recorded at `position` is stored, quantise on."""
    return (math.floor(position / 24 + 0.5) * 24) % 768


# ---- drawing ------------------------------------------------------------------

class Canvas:
    def __init__(self, colour=0):
        self.px = [colour] * (W * H)

    def fill_rect(self, x, y, w, h, colour):
        x0, x1 = max(x, 0), min(x + w, W)
        y0, y1 = max(y, 0), min(y + h, H)
        if x0 >= x1:
            return
        row = [colour] * (x1 - x0)
        for yy in range(y0, y1):
            self.px[yy * W + x0:yy * W + x1] = row

    def frame_rect(self, x, y, w, h, t, colour):
        self.fill_rect(x, y, w, t, colour)
        self.fill_rect(x, y + h - t, w, t, colour)
        self.fill_rect(x, y, t, h, colour)
        self.fill_rect(x + w - t, y, t, h, colour)

    def text(self, msg, x, y, scale, colour):
        pen = x
        for ch in msg.encode('latin-1'):
            rows = glyph(ch)
            for i in range(8):
                for j in range(8):
                    if rows[i] >> j & 1:
                        self.fill_rect(pen + j * scale, y + i * scale, scale, scale, colour)
            pen += 8 * scale


class Screen:
    """The state that the picture shows. `position` is None while stopped;
    `events` is a list of (tick, instrument) or (tick, instrument, velocity)
    in store order (velocity 127 when left out); `swing` is the swing
    percent, `mutes` the muted instruments, and `select` whether SELECT is
    held (velocities shown, the sequencer's shift help)."""

    def __init__(self, **kw):
        self.seq = False
        self.bpm = 100
        self.recording = False
        self.position = None
        self.click = True
        self.quant = True
        self.flash = [0] * 10
        self.events = []
        self.cur_row = 0
        self.cur_col = 0
        self.swing = 50
        self.mutes = ()
        self.select = False
        for k, v in kw.items():
            if not hasattr(self, k):
                raise AttributeError(k)
            setattr(self, k, v)

    def step_mask(self, inst):
        mask = 0
        for ev in self.events:
            if ev[1] == inst:
                mask |= 1 << step_of(ev[0])
        return mask & 0xFFFFFFFF

    def step_velocity(self, inst, step):
        """Velocity of the instrument's first event in the step; 0 when none."""
        for ev in self.events:
            if ev[1] == inst and step_of(ev[0]) == step:
                return ev[2] if len(ev) > 2 else 127
        return 0


def step_of(tick):
    return ((tick + 12) // 24) & 31


def swung(tick, swing):
    """Where a stored tick sounds under the swing, in double precision as the
    engine computes it: the second sixteenth of each pair moves later."""
    if swing == 50:
        return float(tick)
    s = (48.0 * swing) / 100.0
    p = tick % 48
    b = float(tick - p)
    if p < 24:
        return b + p * (s / 24)
    return b + s + (p - 24) * ((48 - s) / 24)


def velocity_colour(colour, vel, toward):
    """A cell or mark at velocity vel, (127 - vel) / 140 of the way toward
    the background; 127 and above keep the colour."""
    if vel >= 127:
        return colour
    return mixc(colour, toward, Fraction(127 - vel, 140))


MUTE_DIM = 0.6


def _header(c, s):
    c.fill_rect(0, 0, W, 44, COL_PANEL)
    c.fill_rect(0, 44, W, 1, COL_RULE)
    c.text("TINDERMOSS", 16, 8, 1, COL_DIM)
    c.text("SEQUENCER" if s.seq else "DRUM KIT", 16, 20, 2, COL_TEXT)
    c.text("%d BPM" % s.bpm, 236, 14, 2, COL_TEXT)
    if s.swing != 50:
        c.text("SWING %d%%" % s.swing, 236, 34, 1, COL_TEXT)
    if s.recording:
        c.fill_rect(380, 12, 18, 18, COL_REC)
        c.text("REC", 404, 14, 2, COL_REC)
    elif s.position is not None:
        for i in range(16):
            d = (18 * i) // 16
            c.fill_rect(380 + i, 12 + d // 2, 1, 18 - d, COL_TEXT)
        c.text("PLAY", 404, 14, 2, COL_TEXT)
    else:
        c.fill_rect(380, 13, 16, 16, COL_DIM)
        c.text("STOP", 404, 14, 2, COL_DIM)
    if s.click:
        c.text("CLICK ON", 552, 10, 1, COL_TEXT)
    else:
        c.text("CLICK OFF", 552, 10, 1, COL_DIM)
    if s.quant:
        c.text("QUANT 1/16", 552, 24, 1, COL_TEXT)
    else:
        c.text("QUANT OFF", 552, 24, 1, COL_DIM)


def _pads_view(c, s):
    c.fill_rect(24, 58, 592, 46, COL_PANEL)
    for k in range(33):
        colour = COL_DIM if k % 16 == 0 else COL_BEAT if k % 4 == 0 else COL_RULE
        c.fill_rect(24 + (592 * k) // 32, 58, 1, 46, colour)
    for ev in s.events:
        tick, inst = ev[0], ev[1]
        x = int(swung(tick, s.swing) * 592.0 / 768.0)
        colour = INST_COLOR[inst]
        if s.select:
            colour = velocity_colour(colour, ev[2] if len(ev) > 2 else 127, COL_PANEL)
        if inst in s.mutes:
            colour = mixc(colour, COL_PANEL, MUTE_DIM)
        c.fill_rect(23 + x, 61 + (38 * inst) // 9, 4, 3, colour)
    if s.position is not None:
        x = int(s.position * 592.0 / 768.0)
        c.fill_rect(24 + x, 55, 2, 52, COL_REC if s.recording else COL_TEXT)
    c.frame_rect(24, 58, 592, 46, 1, COL_RULE)
    for inst, cx, cy, h in PADS:
        col = INST_COLOR[inst]
        top = cy - h // 2
        body, border = pad_body(inst, s.flash[inst]), col
        label, key, key_colour = COL_TEXT, INST_KEY[inst], mixc(COL_TEXT, col, 0.5)
        if inst in s.mutes:
            body, border = mixc(body, COL_BG, 0.5), mixc(col, COL_BG, 0.5)
            label, key, key_colour = COL_DIM, key + " MUTED", COL_REC
        c.fill_rect(cx - 48, top, 96, h, body)
        c.frame_rect(cx - 48, top, 96, h, 2, border)
        c.text(INST_SHORT[inst], cx - 8 * len(INST_SHORT[inst]), cy - 12, 2, label)
        c.text(key, cx - 4 * len(key), cy + 10, 1, key_colour)
    c.fill_rect(0, 412, W, 1, COL_RULE)
    c.text("L1 PLAY/STOP   R1 REC ON/OFF (HOLD: CLEAR)", 24, 424, 1, COL_TEXT)
    c.text("R2 SEQUENCER   START CLICK ON/OFF   SELECT+START QUIT", 24, 440, 1, COL_DIM)
    c.text("%d HITS IN LOOP  (2 BARS)" % len(s.events), 24, 458, 1, COL_DIM)


def cell_x(k):
    return 100 + 16 * k + 2 * (k // 4) + 4 * (k // 16)


def _seq_view(c, s):
    g = int(s.position / 24.0) if s.position is not None else -1
    for r in range(10):
        c.text(INST_NAME[r], 16, 75 + 31 * r, 1, COL_TEXT if r == s.cur_row else COL_DIM)
        if r in s.mutes:
            c.text("M", 88, 75 + 31 * r, 1, COL_REC)
        mask = s.step_mask(r)
        for k in range(32):
            if k == g:
                empty = COL_CELL_PLAYHEAD
            elif k % 8 >= 4:
                empty = COL_CELL_ALT
            else:
                empty = COL_CELL
            colour = empty
            if mask >> k & 1:
                colour = mixc(INST_COLOR[r], 0xFFFFFF, 0.5) if k == g else INST_COLOR[r]
                if s.select:
                    colour = velocity_colour(colour, s.step_velocity(r, k), empty)
                if r in s.mutes:
                    colour = mixc(colour, empty, MUTE_DIM)
            c.fill_rect(cell_x(k), 66 + 31 * r, 13, 26, colour)
            if r == s.cur_row and k == s.cur_col:
                c.frame_rect(cell_x(k) - 2, 64 + 31 * r, 17, 30, 2, COL_TEXT)
    c.fill_rect(0, 382, W, 1, COL_RULE)
    if s.select:
        c.text("D-PAD MOVE   A VELOCITY 127/96/48   X/Y SWING +/-", 16, 394, 1, COL_TEXT)
        c.text("R3 MUTE ROW   HOLD L3: KIT SETTINGS   START QUIT", 16, 410, 1, COL_TEXT)
    else:
        c.text("D-PAD MOVE   A STEP ON/OFF   B LISTEN   X/Y TEMPO +/-", 16, 394, 1, COL_TEXT)
        c.text("L1 PLAY/STOP   R1 REC (HOLD: CLEAR)   L2 QUANTIZE   R2 PADS", 16, 410, 1,
               COL_TEXT)
    col = s.cur_col
    readout = "STEP %d/%d  BAR %d  BEAT %d" % (col + 1, 32, col // 16 + 1, (col % 16) // 4 + 1)
    vel = s.step_velocity(s.cur_row, col) if s.select else 0
    if vel:
        readout += "  VEL %d" % vel
    c.text(readout, 16, 432, 1, COL_DIM)
    c.text("RECORDED HITS SNAP TO THE NEAREST STEP HERE", 16, 448, 1, COL_DIM)


def draw(s):
    """The whole picture for state s, without the level meter."""
    c = Canvas(COL_BG)
    _header(c, s)
    if s.seq:
        _seq_view(c, s)
    else:
        _pads_view(c, s)
    return c


# The level meter's column band in the pads view: columns 626..631, rows 0..171.
METER_X0, METER_X1, METER_Y1 = 626, 632, 172


def in_meter(x, y):
    return METER_X0 <= x < METER_X1 and 45 <= y < METER_Y1


def compare(img, s, meter=True, limit=8):
    """Differences between a captured picture and the model of state s, as a
    list of strings (empty when they match). In the pads view the meter band
    is compared separately, since the level depends on the sound: it must be
    background above a solid bar that ends at row 171, in the meter colour or
    red. meter True requires a bar, False requires none, None takes either."""
    model = draw(s)
    diffs = []
    for y in range(H):
        want = model.px[y * W:(y + 1) * W]
        if img.row_bytes(y) == b''.join(c.to_bytes(3, 'big') for c in want):
            continue
        for x in range(W):
            got = img.px(x, y)
            if got != want[x] and not (not s.seq and in_meter(x, y)):
                diffs.append("(%d, %d): got %06X, want %06X" % (x, y, got, want[x]))
                if len(diffs) >= limit:
                    return diffs
    if not s.seq:
        top = meter_top(img)
        if top is None:
            diffs.append("level meter band is not a single bar from row 171 up")
        elif meter is False and top < METER_Y1:
            diffs.append("level meter bar present from row %d, expected none" % top)
        elif meter is True and top >= METER_Y1:
            diffs.append("level meter bar missing")
    return diffs


def meter_top(img):
    """First row of the level meter bar (172 when there is none), or None when
    the meter band does not look like a bar standing on row 171."""
    column = [img.px(METER_X0, y) for y in range(45, METER_Y1)]
    top = METER_Y1
    for y in range(METER_Y1 - 1, 44, -1):
        if column[y - 45] == COL_BG:
            break
        top = y
    if top < METER_Y1:
        colour = img.px(METER_X0, top)
        if colour not in (COL_METER, COL_REC):
            return None
    for y in range(45, METER_Y1):
        want = COL_BG if y < top else img.px(METER_X0, top)
        for x in range(METER_X0, METER_X1):
            if img.px(x, y) != want:
                return None
    return top


# ---- reading the picture -----------------------------------------------------

def read_text(img, x, y, scale, n, ink):
    """Reads n characters of scale-`scale` text drawn in colour `ink` at (x, y).
    A cell whose ink pattern is no glyph of the font reads as '\\x00'."""
    out = []
    for i in range(n):
        rows = bytearray(8)
        for r in range(8):
            for j in range(8):
                if img.px(x + (8 * i + j) * scale, y + r * scale) == ink:
                    rows[r] |= 1 << j
        out.append(_GLYPH_BY_PATTERN.get(bytes(rows), '\x00'))
    return ''.join(out)


def read_bpm(img):
    digits = read_text(img, 236, 14, 2, 3, COL_TEXT).strip()
    return int(digits) if digits.isdigit() else None


def read_title(img):
    return read_text(img, 16, 20, 2, 9, COL_TEXT).rstrip()


def read_hits(img):
    """The loop's event count from the pads view's footer line."""
    words = read_text(img, 24, 458, 1, 10, COL_DIM).split()
    return int(words[0]) if words and words[0].isdigit() else None


def transport(img):
    """'REC', 'PLAY' or 'STOP' from the header's transport shape and label."""
    if img.px(380, 12) == COL_REC and read_text(img, 404, 14, 2, 3, COL_REC) == "REC":
        return "REC"
    if img.px(380, 12) == COL_TEXT and read_text(img, 404, 14, 2, 4, COL_TEXT) == "PLAY":
        return "PLAY"
    if img.px(380, 13) == COL_DIM and read_text(img, 404, 14, 2, 4, COL_DIM) == "STOP":
        return "STOP"
    return None


def pad_probe(img, inst):
    """A body pixel of the instrument's pad, clear of its outline and labels."""
    _, cx, cy, h = PAD_OF[inst]
    return img.px(cx - 44, cy - h // 2 + 4)


def playhead_column(img):
    """Leftmost column of the pads view's playhead (rows 55..57 above the
    timeline), or None when there is none."""
    for x in range(24, 618):
        if img.px(x, 56) != COL_BG:
            return x
    return None


def seq_playhead_step(img, row=9):
    """The step highlighted as the playhead column in the sequencer view, read
    from an instrument row with no steps set; None while stopped."""
    steps = [k for k in range(32) if img.px(cell_x(k) + 6, 66 + 31 * row + 13) == COL_CELL_PLAYHEAD]
    return steps[0] if len(steps) == 1 else None
