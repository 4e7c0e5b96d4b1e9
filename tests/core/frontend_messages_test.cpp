// On-screen messages through the entry points: the player's state saves and
// loads told apart from rewind's (which come through the same calls), a
// pattern file refused at start-up, a save that fails, a MIDI device coming
// up; each in one line, with SET_MESSAGE_EXT or else SET_MESSAGE.
#include "frontend_fixture.h"
#include "session.h"

#include <filesystem>

namespace {

using Bytes = std::vector<uint8_t>;

class FrontendMessages : public FrontendTest {
protected:
    Bytes save()
    {
        Bytes s(retro_serialize_size());
        EXPECT_TRUE(retro_serialize(s.data(), s.size()));
        return s;
    }

    std::vector<std::string> texts() const
    {
        std::vector<std::string> t;
        for (const shown_message &m : fe.messages)
            t.push_back(m.text);
        return t;
    }
};

// RetroArch saves for rewind before every frame (or every few, at its
// granularity) and for the player when asked, both in the normal context.
// (Two saves of the player's in consecutive frames look like rewind's.)
TEST_F(FrontendMessages, ThePlayersSavesAreToldAndRewindsAreNot)
{
    const std::string saved = "State saved: pattern 1, 100 BPM";
    struct Case {
        const char *name;
        int rewind_every;  // 0: no rewind
        std::vector<int> player_saves;  // frames before which the player saves
        size_t told;                    // messages (a steady beat costs its first two)
    };
    const Case cases[] = {
        {"no rewind", 0, {10, 12, 40}, 3},
        {"rewind every frame", 1, {20, 50}, 2},
        {"rewind every frame, nothing else", 1, {}, 0},
        {"rewind every third frame", 3, {}, 2},
        {"rewind every third frame, a save off its beat", 3, {31}, 3},
        {"rewind every second frame, saves on and off its beat", 2, {21, 40}, 4},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        reset_core_state();
        fe_reset_record();
        boot();
        for (int f = 0; f < 60; f++) {
            if (c.rewind_every && f % c.rewind_every == 0)
                save();
            if (std::find(c.player_saves.begin(), c.player_saves.end(), f) != c.player_saves.end())
                save();
            run();
        }
        run();
        EXPECT_EQ(texts(), std::vector<std::string>(c.told, saved));
        shutdown();
    }
}

TEST_F(FrontendMessages, ThePlayersLoadIsToldRewindsAndRefusalsAsSuch)
{
    boot();
    run(pad::R3);  // pattern 2
    const Bytes state = save();
    run();
    fe.messages.clear();

    // A load saves first for its undo; neither is a save to tell.
    save();
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    run();
    run();
    EXPECT_EQ(texts(), std::vector<std::string>{"State loaded: pattern 2, 100 BPM"});
    ASSERT_TRUE(fe.messages[0].ext);
    EXPECT_EQ(fe.messages[0].level, RETRO_LOG_INFO);

    fe.messages.clear();
    fe_config.throttle_mode = RETRO_THROTTLE_REWINDING;
    ASSERT_TRUE(retro_unserialize(state.data(), state.size()));
    run();
    EXPECT_TRUE(fe.messages.empty());
    fe_config.throttle_mode = RETRO_THROTTLE_NONE;

    // Without SET_MESSAGE_EXT the plain message, also in the log.
    fe_config.message_version = 0;
    Bytes foreign = state;
    foreign[4] = 9;
    EXPECT_FALSE(retro_unserialize(foreign.data(), foreign.size()));
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_FALSE(fe.messages[0].ext);
    EXPECT_EQ(fe.messages[0].text, "State not loaded: not a state of this version of the drum kit");
    EXPECT_EQ(fe.messages[0].duration, 240u);  // frames
    EXPECT_EQ(fe.logs.back().second, "drumkit: " + fe.messages[0].text + "\n");

    // Run-ahead's and netplay's saves and loads are never told.
    fe.messages.clear();
    for (int context : {RETRO_SAVESTATE_CONTEXT_RUNAHEAD_SAME_INSTANCE,
                        RETRO_SAVESTATE_CONTEXT_ROLLBACK_NETPLAY}) {
        fe_config.savestate_context = context;
        const Bytes s = save();
        run();
        ASSERT_TRUE(retro_unserialize(s.data(), s.size()));
        EXPECT_FALSE(retro_unserialize(foreign.data(), foreign.size()));
        run();
    }
    EXPECT_TRUE(fe.messages.empty());
}

TEST_F(FrontendMessages, ARefusedFileAndAFailingSaveAreToldOnce)
{
    write_file(file, {'J', 'U', 'N', 'K'});
    boot();
    EXPECT_TRUE(fe.messages.empty()) << "told in the first frame, not while starting";
    run();
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_EQ(fe.messages[0].text.find("Pattern file not loaded"), 0u);
    EXPECT_EQ(fe.messages[0].level, RETRO_LOG_WARN);

    fe.messages.clear();
    std::filesystem::create_directory(file + ".tmp");  // every write fails
    run(pad::START);
    for (int f = 0; f < 40; f++)
        run();
    ASSERT_EQ(fe.messages.size(), 1u);
    EXPECT_EQ(fe.messages[0].text, "Pattern not saved: " + file + " could not be written (trying again)");
    EXPECT_EQ(fe.messages[0].level, RETRO_LOG_ERROR);
    std::filesystem::remove(file + ".tmp");
    run();
    EXPECT_EQ(read_file(file), current_image());
    EXPECT_EQ(fe.messages.size(), 1u);
}

TEST_F(FrontendMessages, AMidiDeviceComingUpIsTold)
{
    fe_config.offer_midi = true;
    boot();
    run();
    EXPECT_TRUE(fe.messages.empty());
    fe_config.midi_output = true;
    run();
    run();
    fe_config.midi_input = true;
    run();
    fe_config.midi_input = fe_config.midi_output = false;
    run();
    fe_config.midi_input = true;
    run();
    EXPECT_EQ(texts(), (std::vector<std::string>{"MIDI output connected", "MIDI input and output connected",
                                                 "MIDI input connected"}));
}

}  // namespace
