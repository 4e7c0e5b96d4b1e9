"""Content given on RetroArch 1.14's command line, headless: a song (a
Standard MIDI File) opens as patterns and a song and is kept in the save
directory under its own name, with its edits there the next time; a file of
another kind is refused with the core's one-line message.

Run one scenario:  python3 test_content.py --core path/to/drumkit_libretro.so OpenSong
"""
import argparse
import os
import struct
import sys
import time
import unittest
import zlib

sys.dont_write_bytecode = True  # keep the source tree clean
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import retroarch_driver as rd  # noqa: E402
import screen_model as sm  # noqa: E402
import test_retroarch as tr  # noqa: E402

KICK, SNARE = 36, 38


def vlq(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.append(0x80 | (v & 0x7F))
        v >>= 7
    return bytes(reversed(out))


def drum_song():
    """Four bars at 96 ticks a beat on channel 10: a kick on every beat of
    bars 1-2, a snare on every beat of bars 3-4 (no tempo: 120 bpm)."""
    events = []
    for beat in range(16):
        note = KICK if beat < 8 else SNARE
        events += [(beat * 96, bytes([0x99, note, 100])), (beat * 96 + 10, bytes([0x89, note, 64]))]
    track, now = bytearray(), 0
    for time_, data in sorted(events, key=lambda e: e[0]):
        track += vlq(time_ - now) + data
        now = time_
    track += vlq(16 * 96 - now) + b"\xff\x2f\x00"
    return (b"MThd" + struct.pack(">IHHH", 6, 0, 1, 96) +
            b"MTrk" + struct.pack(">I", len(track)) + bytes(track))


class ContentScenario(tr.Scenario):
    def content(self, name, data):
        path = os.path.join(self.work, name)
        with open(path, "wb") as f:
            f.write(data)
        return path


class OpenSong(ContentScenario):
    def test_a_song_opens_as_its_patterns_and_is_kept_under_its_name(self):
        data = drum_song()
        song = self.content("song.mid", data)
        kept = "song.mid-%08x.dat" % zlib.crc32(data)

        ra = self.frontend("first", args=[song])
        ra.wait_ready()
        time.sleep(0.3)
        shot = ra.screenshot()
        self.assertEqual(sm.read_bpm(shot), 120)
        self.assertEqual(sm.read_text(shot, 380, 34, 1, 15, sm.COL_TEXT), "PAT 1  SONG 1/2")
        self.assertEqual(sm.read_hits(shot), 8)
        self.assertEqual(os.listdir(self.save), [kept])
        ra.tap("START")  # click off
        time.sleep(0.5)
        ra.quit()
        image = tr.read_file(os.path.join(self.save, kept))
        self.assertEqual(image[:4], b"TMDK")
        self.assertEqual(image[8] & 1, 0, "the click, switched off, is kept")
        # Song mode on, pattern 1 then pattern 2.
        self.assertIn(b"SONG" + (6).to_bytes(4, "little") + bytes([0, 1, 0, 1, 1, 1]), image)

        # Opened again: the change is back, from the same file.
        ra = self.frontend("again", args=[song], max_frames=5)
        ra.wait()
        img = rd.read_png(ra.final_png)
        self.assertEqual(sm.read_text(img, 552, 10, 1, 9, sm.COL_DIM), "CLICK OFF")
        self.assertEqual(sm.read_text(img, 380, 34, 1, 15, sm.COL_TEXT), "PAT 1  SONG 1/2")
        self.assertEqual(os.listdir(self.save), [kept])
        self.assertEqual(tr.read_file(song), data, "the opened file is never written")


class RefuseText(ContentScenario):
    def test_a_text_file_is_refused_with_a_message_and_nothing_is_kept(self):
        text = self.content("notes.txt", b"kick snare kick snare\n")
        ra = self.frontend("run", args=[text])
        self.assertNotEqual(ra.proc.wait(30), 0, "RetroArch runs no core without content")
        ra.close()
        log = ra.log_text()
        self.assertIn("SET_MESSAGE_EXT: notes.txt not opened: not a song (.mid, .midi) "
                      "or a pattern file (.dkp)", log)
        self.assertIn("Failed to load content", log)
        self.assertEqual(os.listdir(self.save) if os.path.isdir(self.save) else [], [])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--core", required=True)
    args, rest = parser.parse_known_args()
    tr.CORE = os.path.abspath(args.core)
    if not os.path.exists(tr.CORE):
        sys.exit("core not found: " + tr.CORE)
    rd.ensure_tools()
    unittest.main(argv=[sys.argv[0], "-v"] + rest)


if __name__ == "__main__":
    main()
