"""The core loaded into the test's own process and driven as a bare frontend:
it takes a save state, runs frames with nothing pressed on any port and
hands its state back. Two netplay peers saved at different frames can so be
compared at one: the earlier state brought forward to the later frame must
be the later state, byte for byte.

The environment answers only the pixel format and the state's context,
which it gives as netplay's (as the peers' own saves and loads are), so
that the core reads both players' ports as the peers did. Nothing else is
offered: no save directory (no file is written), no options (the defaults,
as the peers had them), no log.
"""
import ctypes

ENV_SET_PIXEL_FORMAT = 10
ENV_GET_SAVESTATE_CONTEXT = 72 | 0x10000
CONTEXT_NETPLAY = 3

_ENV = ctypes.CFUNCTYPE(ctypes.c_bool, ctypes.c_uint, ctypes.c_void_p)
_VIDEO = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_uint, ctypes.c_uint, ctypes.c_size_t)
_SAMPLE = ctypes.CFUNCTYPE(None, ctypes.c_int16, ctypes.c_int16)
_BATCH = ctypes.CFUNCTYPE(ctypes.c_size_t, ctypes.c_void_p, ctypes.c_size_t)
_POLL = ctypes.CFUNCTYPE(None)
_INPUT = ctypes.CFUNCTYPE(ctypes.c_int16, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_uint)


def _environment(cmd, data):
    if cmd == ENV_SET_PIXEL_FORMAT:
        return True
    if cmd == ENV_GET_SAVESTATE_CONTEXT:
        ctypes.cast(data, ctypes.POINTER(ctypes.c_int))[0] = CONTEXT_NETPLAY
        return True
    return False


class Core:
    """One started core (a library holds one: make one per process)."""

    def __init__(self, path):
        lib = ctypes.CDLL(path)
        lib.retro_serialize_size.restype = ctypes.c_size_t
        lib.retro_serialize.restype = ctypes.c_bool
        lib.retro_serialize.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
        lib.retro_unserialize.restype = ctypes.c_bool
        lib.retro_unserialize.argtypes = [ctypes.c_void_p, ctypes.c_size_t]
        lib.retro_load_game.restype = ctypes.c_bool
        lib.retro_load_game.argtypes = [ctypes.c_void_p]
        # Kept here: the core calls them as long as it runs.
        self.callbacks = (_ENV(_environment), _VIDEO(lambda *a: None), _SAMPLE(lambda *a: None),
                          _BATCH(lambda data, frames: frames), _POLL(lambda: None),
                          _INPUT(lambda *a: 0))
        env, video, sample, batch, poll, state = self.callbacks
        lib.retro_set_environment(env)
        lib.retro_set_video_refresh(video)
        lib.retro_set_audio_sample(sample)
        lib.retro_set_audio_sample_batch(batch)
        lib.retro_set_input_poll(poll)
        lib.retro_set_input_state(state)
        lib.retro_init()
        if not lib.retro_load_game(None):
            raise RuntimeError("the core refused to start")
        self.lib = lib

    def advance(self, state, frames):
        """The state after `frames` frames with nothing pressed from `state`."""
        buf = ctypes.create_string_buffer(bytes(state), len(state))
        if not self.lib.retro_unserialize(buf, len(state)):
            raise ValueError("the core refused the state")
        for _ in range(frames):
            self.lib.retro_run()
        size = self.lib.retro_serialize_size()
        out = ctypes.create_string_buffer(size)
        if not self.lib.retro_serialize(out, size):
            raise RuntimeError("the core gave no state")
        return out.raw

    def close(self):
        self.lib.retro_unload_game()
        self.lib.retro_deinit()
