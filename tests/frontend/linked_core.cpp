// The entry points of the core linked into the program, for the fake frontend.
#include "fake_frontend.h"

core_api linked_core()
{
    return core_api{retro_set_environment, retro_set_video_refresh, retro_set_audio_sample,
                    retro_set_audio_sample_batch, retro_set_input_poll, retro_set_input_state,
                    retro_init, retro_deinit, retro_load_game, retro_unload_game,
                    retro_reset, retro_run, retro_serialize_size, retro_serialize,
                    retro_unserialize};
}
