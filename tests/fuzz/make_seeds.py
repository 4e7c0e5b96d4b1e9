#!/usr/bin/env python3
"""Writes the seed corpora of the fuzz targets (small, real inputs).

load/        pattern images as the core stores them, plus damaged variants
engine_ops/  short sessions of engine calls in the ops target's encoding
core_input/  controller sessions in the core target's encoding
core_state/  damaged save states in the state target's encoding
core_midi/   MIDI bytes in the MIDI target's encoding
lv2_run/     blocks of the LV2 plugin's run() with atom events
dpf_run/     blocks of the DPF plugin's run() with time positions and MIDI
dpf_multi_run/  the same seeds for the multi-out variant

Run from anywhere; the files land next to this script under corpus/.
"""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


def image(events, tempo=100, flags=3, version=2, count=None, tail=b""):
    rec = b""
    for ev in events:
        tick, inst = ev[0], ev[1]
        if version == 1:
            rec += struct.pack("<HB", tick, inst)
        else:
            rec += struct.pack("<HBB", tick, inst, ev[2] if len(ev) > 2 else 127)
    n = len(events) if count is None else count
    return b"TMDK" + struct.pack("<HHBH", version, tempo, flags, n) + rec + tail


def rock_beat():
    ev = []
    for step in range(32):
        t = step * 24
        if step % 8 == 0:
            ev.append((t, 0, 127))
        if step % 8 == 4:
            ev.append((t, 1, 120))
        if step % 2 == 0:
            ev.append((t, 2, 70 + (step % 4) * 10))
    ev.append((744, 3, 90))
    ev.append((0, 8, 127))
    return ev


KIT_DEFAULT = (0.0, 0.0, 100.0, 0.0)


def extension(swing=None, kit=None, extra=b"", length=None):
    """The tagged extension behind the records: "TMDX", u32 length, chunks."""
    chunks = b""
    if swing is not None:
        chunks += b"SWNG" + struct.pack("<I", 1) + bytes([swing])
    if kit is not None:
        chunks += b"KIT " + struct.pack("<I", 160) + b"".join(
            struct.pack("<4f", *row) for row in kit)
    chunks += extra
    return b"TMDX" + struct.pack("<I", len(chunks) if length is None else length) + chunks


def kit(changes):
    """The default kit with {(inst, param): value} changed."""
    rows = [list(KIT_DEFAULT) for _ in range(10)]
    for (inst, param), value in changes.items():
        rows[inst][param] = value
    return rows


SHAPED_KIT = kit({(0, 0): -6.0, (0, 1): -3.5, (1, 3): -0.75, (2, 2): 20.0, (2, 1): 12.0,
                  (8, 2): 5.0, (8, 0): 6.0, (9, 3): 1.0, (6, 1): -12.0, (7, 0): -60.0})


def load_seeds():
    return {
        # Swing and kit behind the records, as dk_save writes them.
        "swing_and_kit": image(rock_beat(), tempo=96, tail=extension(66, SHAPED_KIT)),
        "swing_only": image(rock_beat()[:10], tail=extension(75)),
        "kit_only_version1": image([(0, 0), (96, 1), (600, 9)], version=1,
                                   tail=extension(kit=SHAPED_KIT)),
        # An unknown chunk is skipped; out-of-range values damage their chunk
        # only (swing 80, a NaN pan); lengths that do not add up damage the
        # whole extension.
        "unknown_chunk": image(rock_beat()[:4], tail=extension(
            extra=b"XTRA" + struct.pack("<I", 3) + b"abc" + b"SWNG" + struct.pack("<I", 1) + b"\x3c")),
        "damaged_chunks": image(rock_beat()[:4], tail=extension(
            80, kit({(1, 3): float("nan"), (0, 0): 7.0}))),
        # Chunks repeated: each applies in turn; a damaged swing chunk sets
        # 50, a damaged kit chunk the default kit.
        "repeated_chunks": image(rock_beat()[:4], tail=extension(
            62, SHAPED_KIT, extra=b"SWNG" + struct.pack("<I", 1) + b"\x5a" + b"KIT "
            + struct.pack("<I", 160) + b"\x00" * 159 + b"\x7f")),
        "extension_too_long": image(rock_beat()[:4], tail=extension(60, length=500)),
        "chunk_overruns": image(rock_beat()[:4], tail=b"TMDX" + struct.pack("<I", 9) + b"SWNG"
                                + struct.pack("<I", 2) + b"\x40"),
        "short_kit_chunk": image([], tail=b"TMDX" + struct.pack("<I", 12) + b"KIT "
                                 + struct.pack("<I", 4) + struct.pack("<f", 3.0)),
        # The header announces more records than the image holds: the
        # extension is looked for behind the announced ones, not found.
        "extension_after_short_records": image(rock_beat()[:3], count=5, tail=extension(70)),
        "fresh_engine": image([]),
        "rock_beat": image(rock_beat(), tempo=120),
        "live_take_unquantised": image(
            [(5, 0, 127), (101, 1, 64), (190, 2, 33), (290, 0, 127), (385, 7, 100),
             (479, 1, 99), (580, 9, 45), (767, 6, 12)], tempo=87, flags=1),
        "version1": image([(0, 0), (96, 1), (192, 0), (288, 1), (384, 4), (600, 5)],
                          tempo=140, flags=2, version=1),
        # Descending ticks, equal ticks, a duplicate, out-of-range records,
        # velocity 0 and 200, a tempo out of range, all flag bits, a count
        # beyond the records present and stray bytes behind them.
        "damaged": image([(700, 3, 10), (96, 1, 0), (96, 0, 200), (96, 1, 50), (768, 2, 1),
                          (12, 10, 1), (0xFFFF, 255, 255), (0, 9, 127)],
                         tempo=241, flags=0xFF, count=5000, tail=b"\x01\x02\x03"),
        "limits": image([(767, 9, 255), (0, 0, 1)], tempo=40, flags=0),
        "truncated_record": image([(24, 0, 127), (48, 1, 127)], tempo=240)[:-2],
        "future_version": image(rock_beat()[:6], version=3),
        "header_only_short": image([])[:10],
        # Patterns, the song, varied steps and the feel, as dk_save writes
        # them: pattern 1 longer than two bars (its later events in its
        # chunk), pattern 3 in triplets, a song in song mode, steps with
        # chance, conditions, ratchets and flams, humanise and count-in.
        "patterns_and_song": image(rock_beat()[:8], tail=extension(extra=(
            pattern_chunk(0, 48, 4, 4, [(800, 0, 127), (1100, 1, 90)])
            + pattern_chunk(2, 12, 3, 3, [(0, 0, 127), (32, 2, 80), (352, 7, 100)])
            + song_chunk(2, 1, [(0, 2), (2, 1), (0, 4)])
            + step_chunk(0, [(0, 0, 50, 0x13, 1, 0), (96, 1, 100, 0x11, 3, 4)])
            + step_chunk(2, [(32, 2, 75, 0x24, 2, 1)])
            + feel_chunk(0xC0FFEE, 7.5, 12, 1)))),
        # Damaged: a pattern of length 65, a song entry of pattern 16, a step
        # record of an event that is not there and one with a > b, a feel
        # with humanise 21 ms.
        "damaged_patterns": image(rock_beat()[:4], tail=extension(extra=(
            pattern_chunk(4, 65, 4, 4, [(0, 1, 1)]) + pattern_chunk(5, 8, 5, 4, [])
            + song_chunk(0, 1, [(16, 1)]) + step_chunk(0, [(5, 9, 50, 0x11, 1, 0), (0, 0, 50, 0x32, 1, 0)])
            + feel_chunk(1, 21.0, 3, 0)))),
    }


def pattern_chunk(index, length, scale, beats, events):
    body = bytes([index, length, scale, beats]) + b"".join(
        struct.pack("<HBB", t, i, v) for t, i, v in events)
    return b"PATN" + struct.pack("<I", len(body)) + body


def song_chunk(selected, mode, entries):
    body = bytes([selected, mode]) + b"".join(bytes([p, r]) for p, r in entries)
    return b"SONG" + struct.pack("<I", len(body)) + body


def step_chunk(index, records):
    body = bytes([index]) + b"".join(
        struct.pack("<HBBBBB", t, i, chance, cond, ratchet, flags)
        for t, i, chance, cond, ratchet, flags in records)
    return b"STEP" + struct.pack("<I", len(body)) + body


def feel_chunk(seed, ms, vel, count_in):
    body = struct.pack("<IfBB", seed, ms, vel, count_in)
    return b"FEEL" + struct.pack("<I", len(body)) + body


# Ops target: first byte the sample rate index, then opcode + arguments.
OP = dict(hit=0, audition=1, toggle_step=2, play=3, stop=4, toggle_play=5, set_recording=6,
          toggle_record=7, host_sync=8, set_bpm=9, metronome=10, quantize=11, clear=12,
          render=13, volume=15, load=16, save=17, step_query=18, swing=21, step_velocity=22,
          mute=23, inst_param=24, render_multi=25, select=26, length=27, scale=28, beats=29,
          copy=30, song_entry=31, song_mode=32, song_position=33, chance=34, condition=35,
          step_attr=36, fill=37, humanize=38, seed=39, count_in=40, state_round_trip=41,
          damaged_state=42)


def render(frames, mode=0):
    return bytes([OP["render"]]) + struct.pack("<hB", frames, mode)


def render_multi(frames, mode, stems):
    """mode 0 mono, 1 stereo, 2 in place; stems a mask of drums (bit 10: pass none)."""
    return bytes([OP["render_multi"]]) + struct.pack("<hBH", frames, mode, stems)


def swing(percent):
    return bytes([OP["swing"], percent - 45])


def step_velocity(inst, step, vel):
    return bytes([OP["step_velocity"], inst + 1, step + 1, vel + 2])


def mute(inst, on):
    return bytes([OP["mute"], inst + 1, on])


def inst_param(inst, param, share):
    """Sets param to the share 0..255 of its range."""
    return bytes([OP["inst_param"], inst + 1, param + 1, 0, 0, 0, 1, share])


def nice_double(fraction):
    return bytes([0]) + struct.pack("<H", int(fraction * 65535))


def special_double(index):
    # The target picks SPECIAL[b % 19] for a byte b in 0xC0..0xEF.
    return bytes([next(b for b in range(0xC0, 0xF0) if b % 19 == index)])


def ops_seeds():
    hit = lambda inst, vel=127: bytes([OP["hit"], inst + 1, vel + 2])
    step = lambda inst, s: bytes([OP["toggle_step"], inst + 1, s + 1])
    sync = lambda playing, beats, bpm: bytes([OP["host_sync"], playing]) + beats + bpm
    record_session = (bytes([2]) + bytes([OP["set_recording"], 1]) + render(2000) + hit(0)
                      + render(4000) + hit(1, 64) + render(735, 1) + hit(1, 64)
                      + render(1000, 2) + bytes([OP["toggle_record"]]) + render(30000)
                      + bytes([OP["step_query"], 1, OP["save"]]))
    steps_session = (bytes([0]) + step(0, 0) + step(1, 4) + step(2, 31) + step(2, 31)
                     + bytes([OP["set_bpm"], 210, OP["play"]]) + render(9000)
                     + bytes([OP["metronome"], 0]) + render(-5) + render(0)
                     + bytes([OP["clear"]]) + render(3000))
    host_session = (bytes([3]) + sync(1, nice_double(0.3), nice_double(0.25)) + render(5000)
                    + sync(1, nice_double(0.31), nice_double(0.25)) + render(5000)
                    + sync(1, special_double(10), special_double(3)) + render(100)
                    + sync(0, nice_double(0.0), nice_double(0.5)) + render(100))
    volume_session = (bytes([4]) + bytes([OP["volume"], 0xE0]) + b"\x00\x00\xc0\x3f"
                      + hit(8) + hit(9) + render(20000) + bytes([OP["volume"], 0xC1]) + hit(0)
                      + render(500) + bytes([OP["load"], 2]) + struct.pack("<HBB", 0, 0, 0)
                      + struct.pack("<HBB", 96, 1, 90) + bytes([0, 120, 3]) + bytes([0])
                      + render(4000))
    ext = extension(62, SHAPED_KIT)
    groove_session = (bytes([1]) + step(0, 0) + step(2, 1) + step(2, 3) + step(2, 5) + step(1, 4)
                      + swing(66) + step_velocity(2, 1, 40) + step_velocity(2, 3, 90)
                      + step_velocity(5, 9, 100) + bytes([OP["play"]]) + render(6000)
                      + mute(0, 1) + render_multi(4000, 1, 0x3FF) + mute(0, 0)
                      + bytes([OP["set_recording"], 1]) + render(1500) + hit(1, 64)
                      + render_multi(3000, 2, 0x006) + swing(50) + render(2000)
                      + bytes([OP["save"]]) + swing(75) + bytes([OP["save"]]))
    kit_session = (bytes([2]) + inst_param(1, 3, 0) + inst_param(0, 1, 40) + inst_param(0, 0, 255)
                   + inst_param(2, 2, 10) + inst_param(8, 1, 255) + step(0, 0) + step(1, 4)
                   + step(2, 2) + step(8, 16) + bytes([OP["play"]]) + render_multi(9000, 1, 0x107)
                   + bytes([OP["save"]]) + hit(3, 127) + hit(2, 127) + render_multi(2000, 0, 0x400)
                   + bytes([OP["load"], 2]) + struct.pack("<HBB", 0, 0, 0)
                   + struct.pack("<HBB", 24, 1, 90) + bytes([0, 100, 3, len(ext)]) + ext
                   + render_multi(6000, 1, 0x3FF) + bytes([OP["save"]]))
    full_store_session = (bytes([0]) + bytes([20, 255, 7, 3]) + bytes([OP["set_recording"], 1])
                          + render(3000) + hit(4) + hit(5, 3) + step(6, 7) + step(6, 7)
                          + bytes([OP["host_sync"], 1]) + nice_double(0.2) + nice_double(0.9)
                          + render(9000) + bytes([OP["step_query"], 7, OP["save"], OP["clear"]])
                          + render(100))
    # Integers in the target's encoding: a byte below 0xF0 is lo + b % span.
    num = lambda v, lo: bytes([v - lo])
    patterns_session = (bytes([1]) + step(0, 0) + step(1, 8)
                        + bytes([OP["select"]]) + num(3, -1) + bytes([OP["length"]]) + num(12, -1)
                        + bytes([OP["scale"]]) + num(3, 2) + bytes([OP["beats"]]) + num(3, 0)
                        + step(2, 5) + bytes([OP["select"]]) + num(0, -1) + bytes([OP["play"]])
                        + render(3000) + bytes([OP["select"]]) + num(3, -1) + render(30000)
                        + bytes([OP["copy"]]) + num(3, -1) + num(7, -1) + bytes([OP["save"]]))
    song_session = (bytes([2]) + step(0, 0) + bytes([OP["copy"]]) + num(0, -1) + num(1, -1)
                    + bytes([OP["song_entry"], 0]) + num(0, -1) + num(0, -2) + num(2, 0)
                    + bytes([OP["song_entry"], 1]) + num(1, -1) + num(1, -2) + num(1, 0)
                    + bytes([OP["song_mode"]]) + num(1, 0) + bytes([OP["play"]]) + render(30000)
                    + bytes([OP["song_position"]]) + num(1, -1) + render(30000)
                    + bytes([OP["host_sync"], 1]) + nice_double(0.7) + nice_double(0.5) + render(8000)
                    + bytes([OP["save"]]))
    variation_session = (bytes([2]) + step(2, 0) + step(2, 2) + step(1, 4)
                         + bytes([OP["chance"]]) + num(2, -1) + num(0, -1) + num(40, -1)
                         + bytes([OP["condition"]]) + num(2, -1) + num(2, -1) + num(1, -1) + num(3, -1)
                         + bytes([OP["step_attr"], 1]) + num(1, -1) + num(4, -1) + num(3, -1)
                         + bytes([OP["step_attr"], 2]) + num(2, -1) + num(0, -1) + num(1, -1)
                         + bytes([OP["humanize"], 0x40, 0x00, 0x60]) + num(10, -5)
                         + bytes([OP["fill"]]) + num(1, 0) + bytes([OP["count_in"]]) + num(1, 0)
                         + bytes([OP["set_recording"], 1]) + render(20000) + hit(3, 90)
                         + render(20000) + bytes([OP["state_round_trip"], 40])
                         + bytes([OP["damaged_state"], 2, 1, 0x10, 0, 7, 0, 0x44, 0x33, 0x22, 0x11, 9])
                         + render(5000) + bytes([OP["save"]]))
    return {"record_session": record_session, "steps_session": steps_session,
            "host_session": host_session, "volume_session": volume_session,
            "full_store_session": full_store_session, "groove_session": groove_session,
            "kit_session": kit_session, "patterns_session": patterns_session,
            "song_session": song_session, "variation_session": variation_session}


# Core target: a header byte (bit 0: start from the start state; bit 1: two
# players; bit 2: records carry the pointer), then records of (buttons held,
# with two players those of port 1 too, with the pointer its byte of touches
# down and the places of touch 0 and of the others, frames to hold - 1,
# 0..3).
B, Y, SELECT, START, UP, DOWN, LEFT, RIGHT, A, X, L, R, L2, R2, L3, R3 = range(16)


def hold(buttons, frames):
    mask = 0
    for b in buttons:
        mask |= 1 << b
    out = b""
    while frames > 0:
        n = min(frames, 4)
        out += struct.pack("<HB", mask, n - 1)
        frames -= n
    return out


def hold2(first, second, frames):
    """hold() for two players: port 0's buttons, port 1's, the frames."""
    masks = [sum(1 << b for b in set(buttons)) for buttons in (first, second)]
    out = b""
    while frames > 0:
        n = min(frames, 4)
        out += struct.pack("<HHB", masks[0], masks[1], n - 1)
        frames -= n
    return out


def coord(pixel, size):
    """The pointer coordinate RetroArch gives for a picture pixel at scale 1."""
    return pixel * 0xfffe // size - 0x7fff


def touch(buttons, down, first, other, frames, mouse=False):
    """hold() with the pointer: touches `down` (indices), touch 0 at picture
    pixel `first`, the others at `other`, the mouse's left button."""
    mask = sum(1 << b for b in set(buttons))
    bits = sum(1 << k for k in set(down)) | (0x80 if mouse else 0)
    place = struct.pack("<hhhh", coord(first[0], 640), coord(first[1], 480),
                        coord(other[0], 640), coord(other[1], 480))
    out = b""
    while frames > 0:
        n = min(frames, 4)
        out += struct.pack("<HB", mask, bits) + place + bytes([n - 1])
        frames -= n
    return out


def core_seeds():
    fresh = b"\x01"
    go_on = b"\x00"
    # Whole sessions, replayed in full by the replay test.
    jam = (hold([L], 1) + hold([], 1) + hold([R], 2) + hold([], 3) + hold([B], 1) + hold([], 4)
           + hold([A], 1) + hold([Y, X], 1) + hold([], 6) + hold([UP, LEFT, L2, L3], 1)
           + hold([], 40))
    clear = hold([R], 2) + hold([], 2) + hold([B, A], 1) + hold([], 1) + hold([R], 40) + hold([], 35)
    seq = (hold([R2], 1) + hold([RIGHT], 30) + hold([DOWN], 25) + hold([A], 1) + hold([], 1)
           + hold([X], 60) + hold([Y], 2) + hold([L2], 1) + hold([B], 1) + hold([START], 1)
           + hold([SELECT, START], 1) + hold([R2], 1) + hold([], 35))
    everything = hold(range(16), 50) + hold([], 2) + hold(range(16), 3)
    # The step page: every row of a step changed, humanise and the count-in
    # on, then a recording counted in and a fill held while it plays.
    def row(button, frames):
        return hold([button], frames) + hold([], 1)
    steps = (hold([R2], 1) + hold([], 1) + hold([A], 1) + hold([], 1) + hold([SELECT, B], 1)
             + hold([], 1) + row(LEFT, 30) + row(DOWN, 1) + row(RIGHT, 25) + row(DOWN, 1)
             + row(RIGHT, 1) + row(DOWN, 1) + row(RIGHT, 30) + row(DOWN, 1) + row(RIGHT, 1)
             + row(DOWN, 1) + row(RIGHT, 25) + row(DOWN, 1) + row(RIGHT, 25) + row(DOWN, 1)
             + row(RIGHT, 1) + row(B, 1) + row(R, 1) + hold([], 60) + hold([SELECT, L2], 60)
             + hold([], 30))
    seeds = {"session_jam_and_record": fresh + jam, "session_hold_to_clear": fresh + clear,
             "session_sequencer_edit": fresh + seq, "session_every_button": fresh + everything,
             "session_step_page": fresh + steps}
    # Short moves that the fuzzer strings together on the running session.
    moves = {"play": [L], "record": [R], "to_sequencer": [R2], "step": [A], "tempo_up": [X],
             "tempo_down": [Y], "click": [START], "kick_snare": [B, A], "cursor": [RIGHT, DOWN],
             "step_page": [SELECT, B], "fill": [SELECT, L2]}
    for name, buttons in moves.items():
        seeds["move_" + name] = go_on + hold(buttons, 1) + hold([], 1)
    seeds["move_hold_r"] = go_on + hold([R], 4) + hold([R], 4)
    # Two players: both recording pads (one drum hit by both in a frame),
    # then in the sequencer each cursor moving and editing, both on one
    # cell, each shift, the second's step page and kit page, either switching
    # the view.
    two, two_go_on = b"\x03", b"\x02"
    duo = (hold2([R], [], 1) + hold2([], [], 1) + hold2([B, A], [A, RIGHT], 1) + hold2([], [], 4)
           + hold2([], [UP], 1) + hold2([R2], [], 1) + hold2([RIGHT], [DOWN], 1) + hold2([], [], 1)
           + hold2([A], [A], 1) + hold2([], [UP], 1) + hold2([], [RIGHT], 1) + hold2([A], [A], 1)
           + hold2([], [SELECT], 1) + hold2([X], [SELECT, X, A], 1) + hold2([], [SELECT, B], 1)
           + hold2([RIGHT], [DOWN], 30) + hold2([SELECT, B], [RIGHT], 1) + hold2([L3], [L3], 25)
           + hold2([L3, RIGHT], [L3, DOWN], 25) + hold2([], [B], 1) + hold2([], [R2], 1)
           + hold2([], [SELECT, L2], 20) + hold2([], [R], 40) + hold2([], [], 35))
    seeds["session_two_players"] = two + duo
    seeds["move_second_pad"] = two_go_on + hold2([], [A], 1) + hold2([], [], 1)
    seeds["move_both_play"] = two_go_on + hold2([L], [L], 1) + hold2([], [], 1)
    # The pointer: recording with touches on the kick and the snare (two on
    # one pad), the mouse on the clap, a press on nothing; a touch in the
    # frame that switches the view; in the sequencer cells touched alone,
    # with SELECT, with A, and after the cursor moved; values off the
    # picture.
    kick, snare, clap, header = (486, 362), (588, 290), (256, 290), (320, 20)
    cell, cell2 = (182, 133), (248, 195)
    up = touch([], [], header, header, 1)
    taps = (touch([R], [], header, header, 1) + up + touch([], [0, 1, 2], kick, snare, 2) + up
            + touch([], [], clap, clap, 1, mouse=True) + up + touch([], [0], header, header, 1)
            + up + touch([R2], [0], kick, kick, 1) + up + touch([], [0], cell, cell, 1) + up
            + touch([SELECT], [0, 3], cell, cell2, 1) + up + touch([A], [0], cell, cell, 1) + up
            + touch([LEFT], [], cell, cell, 1) + touch([], [1], cell, cell2, 3) + up)
    off = struct.pack("<HB", 0, 0x7F) + struct.pack("<hhhh", -0x8000, 0x7fff, 0x7fff, -0x8000) + b"\x01"
    seeds["session_touches"] = b"\x05" + taps + off + up
    seeds["move_touch"] = b"\x04" + touch([], [0], kick, kick, 1) + up
    return seeds


# MIDI target: a header (bit 0 start afresh, bits 1-2 the clock option:
# off, send, follow; bit 3 send every hit; bits 4-7 the input channel), then
# records of a head byte (bits 0-4 a count of MIDI bytes, bit 5 L held, bit 6
# B held, bit 7 four frames) and the bytes.
MIDI_OFF, MIDI_SEND, MIDI_FOLLOW = 0, 2, 4
MIDI_OUT = 8


def midi_frame(data=b"", play=False, kick=False, four=False):
    assert len(data) < 32
    return bytes([len(data) | (32 if play else 0) | (64 if kick else 0) | (128 if four else 0)]) + data


def midi_seeds():
    start = 1
    idle = midi_frame(four=True)
    notes = (midi_frame(bytes([0x99, 36, 100, 38, 90, 42, 0])) + midi_frame(bytes([0x99, 46]))
             + midi_frame(bytes([64, 0xF8, 0xFE, 0x90, 39, 20])) + idle * 4
             + midi_frame(bytes([0xF0, 0x7E, 0x7F, 9, 1, 0xF7, 36, 100, 0xB9, 7, 100, 0x99, 49, 127]))
             + midi_frame(bytes([0x92, 3, 64, 0x92, 0, 64, 0xF1, 0x10, 51, 90])) + idle * 8)
    # A clock at 150 BPM (one a frame) with Start, Stop, a song position and
    # Continue; the loop's notes echoed out.
    clock = midi_frame(bytes([0xF8]))
    follow = (clock * 20 + midi_frame(bytes([0xFA, 0xF8])) + clock * 60 + midi_frame(bytes([0xFC, 0xF8]))
              + midi_frame(bytes([0xF2, 8, 0, 0xFB, 0xF8])) + clock * 30
              + midi_frame(bytes([0xF2, 16, 0, 0xF8])) + idle * 10 + clock * 10)
    send = (midi_frame(play=True) + idle * 10 + midi_frame(kick=True) + idle * 5 + midi_frame(play=True)
            + idle * 3 + midi_frame(play=True) + idle * 10)
    return {
        "notes_all_channels": bytes([start | MIDI_OUT]) + notes,
        "notes_channel_10": bytes([start | MIDI_OUT | 10 << 4]) + notes,
        "clock_followed": bytes([start | MIDI_FOLLOW | MIDI_OUT]) + follow,
        "clock_sent": bytes([start | MIDI_SEND | MIDI_OUT]) + send,
        "go_on_sending": bytes([MIDI_SEND]) + midi_frame(kick=True) + idle * 2,
        "go_on_following": bytes([MIDI_FOLLOW]) + clock * 8,
    }


# Control indices of the groove, kit and pattern rows (plugin/controls.def).
SWING, FIRST_MUTE, FIRST_KIT, PATTERN, SONG = 6, 7, 17, 57, 58
# Bits 6 and 7 of a block's control mask each set one of the four rows
# from FILL on (a byte choosing it, then its value).
FILL, HUMANIZE_MS, HUMANIZE_VEL, COUNT_IN = 0, 1, 2, 3


def feel_bytes(feel):
    """Up to two (row from FILL, value byte) pairs: their mask bits and bytes."""
    assert len(feel) <= 2
    return sum(1 << (6 + k) for k in range(len(feel))), b"".join(bytes(f) for f in feel)


def kit_control(drum, param):  # param: 0 level, 1 tune, 2 decay, 3 pan
    return FIRST_KIT + 4 * drum + param


def lv2_seeds():
    """Blocks for the plugin's run(): u16 frames, a mask of changed controls
    with one byte each (0..239 spans the range, 0xF0.. special values); when
    the first byte has bit 3, a byte with the count of (control, value) pairs
    that follow and, in bit 3, a u16 of the connected drum outputs; then
    events: u16 frame, kind, fields."""
    def block(frames, controls=None, events=(), more=None, pairs=(), stems=None, feel=()):
        controls = controls or {}
        feel_mask, feel_values = feel_bytes(feel)
        mask = sum(1 << c for c in controls) | feel_mask
        out = (struct.pack("<HB", frames - 1, mask) + bytes(controls[c] for c in sorted(controls))
               + feel_values)
        if more is not None:
            out += bytes([len(pairs) | (8 if stems is not None else 0)])
            out += b"".join(bytes(p) for p in pairs)
            if stems is not None:
                out += struct.pack("<H", stems)
        return out + bytes([len(events)]) + b"".join(events)

    def midi(at, *msg):
        return struct.pack("<HBB", at, 0, len(msg)) + bytes(msg)

    def num(special, typ=0):  # SPECIAL[8] = 1.0, SPECIAL[9] = 120.0, 0xC0 = NaN
        return bytes([special, typ])

    def position(at, speed, bpm, bar, beat):
        return struct.pack("<HBB", at, 1, 0x1F) + speed + bpm + bar + beat + bytes([0x10 // 3, 0])

    def set_file(at, which):  # which: 0 a loop, 8 a song of several patterns, 9 varied steps
        return struct.pack("<HBBB", at, 2, 0, which)

    def pattern_note(at, channel, note, vel):
        return struct.pack("<HBBBB", at, 6, channel, note, vel)

    one, tempo, nan, inf, huge = 0xC8, 0xC9, 0xC0, 0xC1, 0xC3
    play, follow, record = 1, 2, 4
    return {
        "hits": bytes([1]) + block(512, {play: 239}, [midi(0, 0x99, 36, 100), midi(511, 0x90, 38, 127)])
        + block(64, {}, [midi(3, 0x89, 36, 0), midi(3, 0x99, 20, 9), midi(4, 0xF0)]),
        "host_positions": bytes([2]) + block(256, {}, [position(0, num(one), num(tempo, 1), num(0, 2), num(0))])
        + block(256) + block(300, {}, [position(10, num(one), num(tempo), num(6, 3), num(3))])
        + block(128, {}, [position(0, num(0xC6), num(tempo), num(6, 2), num(4))]),
        "odd_positions": bytes([0]) + block(100, {}, [position(0, num(nan), num(inf), num(huge, 2), num(nan))])
        + block(100, {}, [position(50, num(one), num(huge), num(0xFF) + bytes(8), num(inf))]),
        "record_and_files": bytes([3]) + block(700, {follow: 0, play: 239, record: 239},
                                              [midi(100, 0x99, 42, 80), set_file(200, 0)])
        + block(700, {}, [set_file(0, 1), set_file(1, 2), set_file(2, 3), set_file(3, 4), set_file(4, 5)])
        + block(50, {}, [struct.pack("<HBB", 0, 3, 1)]) + block(50),
        "controls": bytes([1]) + block(32, {0: 0xF0, 3: 239, 5: 0xF1}) + block(32, {0: 0xFF} ) + bytes(4) + block(32),
        # The multi-out plugin (bit 2) with groove and kit controls (bit 3):
        # swing 66, the kick panned left and tuned up, the closed hat's output
        # left unconnected; then the snare muted and short, every output
        # unconnected, a NaN pan.
        "groove_kit_multi": bytes([1 | 4 | 8])
        + block(512, {play: 239}, [midi(0, 0x99, 36, 100), midi(100, 0x99, 42, 90)], more=True,
                pairs=[(SWING, 153), (kit_control(0, 3), 0), (kit_control(0, 1), 239)], stems=0x3FB)
        + block(256, more=True, pairs=[(FIRST_MUTE + 1, 239), (kit_control(1, 2), 0)])
        + block(300, more=True, stems=0)
        + block(300, more=True, pairs=[(kit_control(2, 3), 0xF0), (kit_control(3, 0), 0xF5)]),
        # Patterns (bit 3 for the pattern controls): the song file, pattern
        # 3 and pattern notes while the loop plays, then song mode from a
        # host rolling at bar 16.
        "patterns_and_song": bytes([1 | 8])
        + block(256, {follow: 0}, [set_file(0, 8)], more=True)
        + block(512, {play: 239}, [pattern_note(100, 3, 1, 90), pattern_note(200, 9, 0, 0)], more=True,
                pairs=[(PATTERN, 32)])
        + block(2048, {}, [pattern_note(7, 0, 15, 127)], more=True)
        + block(512, {follow: 239, play: 0}, [position(0, num(one), num(tempo), num(20, 2), num(2))],
                more=True, pairs=[(SONG, 239)])
        + block(512, {}, [position(0, num(one), num(tempo), num(24, 2), num(1))], more=True,
                pairs=[(SONG, 0), (PATTERN, 239)]),
        # Steps that vary: their file, played with fill on and humanise,
        # fill off again, then recording from a stopped loop with the
        # count-in on (a half bar of clicks at 8 kHz, in the frames left).
        "variation": bytes([1])
        + block(256, {follow: 0}, [set_file(0, 9)])
        + block(2048, {play: 239}, feel=[(FILL, 239), (HUMANIZE_MS, 120)])
        + block(2048, feel=[(HUMANIZE_VEL, 200), (FILL, 0)])
        + block(512, {play: 0}, [midi(10, 0x99, 38, 100)])
        + block(2048, {record: 239}, feel=[(COUNT_IN, 239)])
        + block(2048, {}, [midi(100, 0x99, 36, 90)])
        + block(512, {record: 0}, feel=[(HUMANIZE_MS, 0xF0)]),
    }


def dpf_seeds():
    """Blocks for the DPF adapter's run(): a byte between blocks (0xF0.. a
    state, a save or a rate change), u16 frames, a mask of changed controls
    with one byte each, the time position (flags, bar, beat, tick, beats per
    bar, ticks per beat when flagged, tempo), then MIDI events: u16 frame,
    size, four data bytes."""
    play, follow, record = 1 << 1, 1 << 2, 1 << 4

    def block(frames, controls=0, values=b"", position=None, events=(), between=0, extra=b"", pairs=None,
              feel=()):
        pos = position or (bytes([0]) + struct.pack("<I", 1) + bytes([1, 0, 0, 0]))
        more = b"" if pairs is None else bytes([len(pairs)]) + b"".join(bytes(p) for p in pairs)
        feel_mask, feel_values = feel_bytes(feel)
        return (bytes([between]) + extra + struct.pack("<HB", frames - 1, controls | feel_mask) + values
                + feel_values + more + pos + bytes([len(events)]) + b"".join(events))

    def midi(at, *msg):
        data = bytes(msg) + bytes(4 - len(msg))
        return struct.pack("<HB", at, len(msg)) + data

    def position(playing, bar, beat, tick, per_bar=0xC0 + 4, tempo=0xC9, valid=True):
        # tick etc. as any_number bytes: b * 0.75 below 0xC0, specials above.
        flags = (1 if playing else 0) | (2 if valid else 0)
        return bytes([flags]) + struct.pack("<I", bar) + bytes([beat - 1, tick, per_bar, tempo])

    return {
        "hits": bytes([1]) + block(512, play | follow, bytes([239, 0]),
                                   events=[midi(0, 0x99, 36, 100), midi(511, 0x90, 38, 127)])
        + block(64, events=[midi(3, 0x89, 36, 0), midi(3, 0x99, 20, 9), midi(4, 0xF0), midi(70, 0x99, 42)]),
        "host_positions": bytes([2]) + block(256, position=position(True, 2, 1, 0))
        + block(256, position=position(True, 2, 2, 40)) + block(300, position=position(True, 7, 3, 0))
        + block(128, position=position(False, 7, 4, 0)),
        "odd_positions": bytes([0]) + block(100, position=position(True, 0x80000000, 1, 0xC0, 0xC6, 0xC1))
        + block(100, position=bytes([0x0B]) + struct.pack("<I", 5) + bytes([0xC6, 0xC0, 0xC6, 0xC6, 0xC3]))
        + block(100, position=position(True, 3, 2, 0, valid=False)),
        "record_and_states": bytes([3]) + block(700, play | follow | record, bytes([239, 0, 239]),
                                                 events=[midi(100, 0x99, 42, 80)])
        + block(700, between=0xF0) + block(300, between=0xF1) + block(50, between=0xF4)
        + block(50, between=0xF2, extra=bytes([5]) + b"QUJD!") + block(50),
        "rates": bytes([1]) + block(200, play | follow, bytes([239, 0]))
        + block(200, between=0xF5, extra=bytes([1])) + block(200, between=0xF5, extra=bytes([0]))
        + block(200, between=0xF6) + block(200, between=0xF4),
        "controls": bytes([1]) + block(32, 1 | 8 | 32, bytes([0xF0, 239, 0xF1])) + block(32, 1, bytes([0xFF]) + bytes(4))
        + block(32),
        # Groove and kit parameters (bit 3 of the first byte): swing 66, the
        # kick panned left and tuned up, the snare muted and short, a saved
        # state with them, a NaN pan.
        "groove_kit": bytes([1 | 8])
        + block(512, play | follow, bytes([239, 0]), events=[midi(0, 0x99, 36, 100), midi(100, 0x99, 42, 90)],
                pairs=[(SWING, 153), (kit_control(0, 3), 0), (kit_control(0, 1), 239)])
        + block(256, pairs=[(FIRST_MUTE + 1, 239), (kit_control(1, 2), 0)])
        + block(300, between=0xF4, pairs=[(kit_control(2, 3), 0xF0), (kit_control(3, 0), 0xF5)]),
        # Patterns (bit 3 for the pattern parameters): the song restored
        # from a state (0xF8), pattern 3 and pattern notes (the fourth data
        # byte's top bit) while the loop plays, then song mode from a host
        # rolling at bar 17, saved.
        "patterns_and_song": bytes([1 | 8])
        + block(256, follow, bytes([0]), between=0xF8, pairs=[])
        + block(512, play, bytes([239]), pairs=[(PATTERN, 32)],
                events=[struct.pack("<HB", 100, 3) + bytes([0x93, 1, 90, 0x80]),
                        struct.pack("<HB", 200, 3) + bytes([0x99, 0, 0, 0x80])])
        + block(2048, pairs=[], events=[struct.pack("<HB", 7, 3) + bytes([0x90, 15, 127, 0x80])])
        + block(512, play | follow, bytes([0, 239]), position=position(True, 17, 1, 0), pairs=[(SONG, 239)])
        + block(512, position=position(True, 17, 3, 0), between=0xF4, pairs=[(SONG, 0), (PATTERN, 239)]),
        # Steps that vary: restored from a state (0xF9), played with fill on
        # and humanise, then following a host at bar 3 with fill off and the
        # velocity humanised, saved; then recording from a stopped loop with
        # the count-in on.
        "variation": bytes([1])
        + block(256, follow, bytes([0]), between=0xF9)
        + block(2048, play, bytes([239]), feel=[(FILL, 239), (HUMANIZE_MS, 120)])
        + block(2048, play | follow, bytes([0, 239]), position=position(True, 3, 1, 0),
                feel=[(HUMANIZE_VEL, 200), (FILL, 0)])
        + block(512, follow, bytes([0]), between=0xF4, position=position(False, 3, 2, 0))
        + block(2048, record, bytes([239]), feel=[(COUNT_IN, 239)])
        + block(2048, events=[midi(100, 0x99, 36, 90)])
        + block(512, record, bytes([0]), feel=[(HUMANIZE_MS, 0xF0)]),
    }


def write(target, seeds):
    d = os.path.join(HERE, "corpus", target)
    os.makedirs(d, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(d, name), "wb") as f:
            f.write(data)


# State target: byte 0 the base (bits 0-1), the size (bits 2-3) and the
# context (bits 4-5); u16 buttons; records of u32 place (region in the top
# two bits: 0 the first 4096 bytes, 1 the last 8192, 2 anywhere), u8 length
# - 1, the bytes.
HEAD, TAIL, ANYWHERE = 0, 1, 2
ENGINE = 16          # the engine's part begins here
BLOCK = 4096         # the core's block within the last 8192 bytes
FIELD = dict(cur_row=9, cur_col=13, song_row=28, flash0=138, countdown=222, volume=226,
             second_joined=251, second_row=252, grid_player=372, panel=376, touch0=380)


def state_seed(base, size=0, context=0, buttons=0, patches=(), two=False, touches=False):
    """two: the two players' base (bit 6) in place of base; touches: the
    touches' base (bit 7)."""
    head = base | size << 2 | context << 4 | (0x40 if two else 0) | (0x80 if touches else 0)
    out = bytes([head]) + struct.pack("<H", buttons)
    for region, offset, data in patches:
        out += struct.pack("<IB", region << 30 | offset, len(data) - 1) + data
    return out


def core_field(name, value):
    return (TAIL, BLOCK + FIELD[name], struct.pack("<i", value))


def state_seeds():
    seeds = {}
    for base, name in enumerate(["fresh", "playing", "song_page", "dense"]):
        seeds["untouched_" + name] = state_seed(base)
    for context, name in [(1, "runahead"), (2, "second_instance"), (3, "netplay")]:
        seeds["context_" + name] = state_seed(1, context=context, buttons=1 << A)
    seeds.update({
        # Fields at the ends of their ranges (taken) and past them (refused).
        "cursor_col_63": state_seed(1, patches=[core_field("cur_col", 63)]),
        "cursor_row_10": state_seed(1, patches=[core_field("cur_row", 10)]),
        "flash_8": state_seed(1, buttons=1 << B, patches=[core_field("flash0", 8)]),
        "song_row_past_the_song": state_seed(2, buttons=1 << DOWN, patches=[core_field("song_row", 70)]),
        "countdown_1": state_seed(1, patches=[core_field("countdown", 1)]),
        "volume_0": state_seed(3, patches=[core_field("volume", 0)]),
        "reserve_not_zero": state_seed(0, patches=[(TAIL, 8191, b"\x01")]),
        "version_2": state_seed(0, patches=[(HEAD, 4, b"\x02")]),
        "one_byte_short": state_seed(1, size=1),
        "one_byte_long": state_seed(1, size=2),
        "header_only": state_seed(1, size=3),
        # The engine's part: a tempo not a number, a flag of 2, a stopped
        # engine with its playhead inside the loop.
        "engine_tempo_nan": state_seed(1, patches=[(HEAD, ENGINE + 40, struct.pack("<d", float("nan")))]),
        "engine_flag_2": state_seed(1, patches=[(HEAD, ENGINE + 16, b"\x02")]),
        "engine_stopped_mid_loop": state_seed(1, patches=[(HEAD, ENGINE + 16, b"\x00")]),
        "dense_event_bytes": state_seed(3, buttons=1 << R,
                                        patches=[(ANYWHERE, 200000, b"\x10\x02\x03\x40")]),
        # The two players' base, as it is, with the second's cursor out of
        # range (refused), and with the second out of play while its
        # record, the grid and the panel still name it (taken, then let go).
        "untouched_two_players": state_seed(0, two=True, buttons=1 << A),
        "second_row_10": state_seed(0, two=True, patches=[core_field("second_row", 10)]),
        "second_not_in_play": state_seed(0, two=True, patches=[
            (TAIL, BLOCK + FIELD["second_joined"], b"\x00"), core_field("grid_player", 1),
            core_field("panel", 1)]),
        # The touches' base as it is, with touch 0 let go (taken: the frames
        # after press it again), and with a touch's flag of 2 (refused).
        "untouched_touches_held": state_seed(0, touches=True),
        "touch_let_go": state_seed(0, touches=True, patches=[(TAIL, BLOCK + FIELD["touch0"], b"\x00")]),
        "touch_flag_2": state_seed(0, touches=True, patches=[(TAIL, BLOCK + FIELD["touch0"] + 3, b"\x02")]),
    })
    return seeds


if __name__ == "__main__":
    write("load", load_seeds())
    write("engine_ops", ops_seeds())
    write("core_input", core_seeds())
    write("core_state", state_seeds())
    write("core_midi", midi_seeds())
    write("lv2_run", lv2_seeds())
    write("dpf_run", dpf_seeds())
    write("dpf_multi_run", dpf_seeds())
