// The pattern file under faults: a save that cannot be written (the file
// size limit is reached mid-write, the save directory has been replaced by a
// file, the temporary file's name is taken by a directory) and a process that
// dies in the middle of a save. After each, the previous file must be intact
// and loadable, the core must keep running, and the save must succeed once
// the fault is gone.
#include "core.h"
#include "fake_frontend.h"
#include "fault_hooks.h"
#include "isolated.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The autosave writes 29 frames after the last change; this is comfortably
// past it.
constexpr int SAVE_FRAMES = 40;

bytes engine_image()
{
    bytes image(dk_save(eng, nullptr, 0));
    dk_save(eng, image.data(), image.size());
    return image;
}

core_api start_core(const std::string &dir)
{
    fe_config.save_dir = save_dir_answer::path;
    fe_config.save_dir_path = dir;
    core_api core = linked_core();
    fe_attach(core);
    core.init();
    retro_game_info none = {};
    CHILD_CHECK(eng != nullptr);
    CHILD_CHECK(core.load_game(&none));
    return core;
}

void run_frames(const core_api &core, int n, uint16_t buttons = 0)
{
    for (int i = 0; i < n; i++)
        CHILD_CHECK(fe_frame(core, buttons));
}

// An edit made with the controller: switch to the sequencer and switch on
// the step under the cursor, then raise the tempo a little.
void edit_with_controller(const core_api &core)
{
    run_frames(core, 1, BTN(RETRO_DEVICE_ID_JOYPAD_R2));
    run_frames(core, 1);
    run_frames(core, 1, BTN(RETRO_DEVICE_ID_JOYPAD_A));
    run_frames(core, 1);
    run_frames(core, 1, BTN(RETRO_DEVICE_ID_JOYPAD_X));
    run_frames(core, 1);
}

struct save_fault {
    const char *name;
    void (*apply)(const temp_dir &dir);
    void (*remove)(const temp_dir &dir);
    // Where the previous file can be read while the fault lasts.
    std::string (*old_file)(const temp_dir &dir);
};

std::string in_place(const temp_dir &dir) { return dir.file(PATTERN_FILE); }
std::string moved_away(const temp_dir &dir) { return dir.path() + ".away/" + PATTERN_FILE; }

const save_fault SAVE_FAULTS[] = {
    {"file size limit reached mid-write",
     [](const temp_dir &) {
         std::signal(SIGXFSZ, SIG_IGN);
         rlimit lim;
         getrlimit(RLIMIT_FSIZE, &lim);
         lim.rlim_cur = 20;  // less than any image with an event
         CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &lim) == 0);
     },
     [](const temp_dir &) {
         rlimit lim;
         getrlimit(RLIMIT_FSIZE, &lim);
         lim.rlim_cur = lim.rlim_max;
         CHILD_CHECK(setrlimit(RLIMIT_FSIZE, &lim) == 0);
     },
     in_place},
    {"save directory replaced by a file",
     [](const temp_dir &dir) {
         CHILD_CHECK(rename(dir.path().c_str(), (dir.path() + ".away").c_str()) == 0);
         write_file(dir.path(), bytes{'x'});
     },
     [](const temp_dir &dir) {
         CHILD_CHECK(unlink(dir.path().c_str()) == 0);
         CHILD_CHECK(rename((dir.path() + ".away").c_str(), dir.path().c_str()) == 0);
     },
     moved_away},
    {"temporary file name taken by a directory",
     [](const temp_dir &dir) {
         CHILD_CHECK(mkdir(dir.file(TEMP_FILE).c_str(), 0755) == 0);
         write_file(dir.file(TEMP_FILE) + "/keep", bytes{'x'});
     },
     [](const temp_dir &dir) {
         CHILD_CHECK(unlink((dir.file(TEMP_FILE) + "/keep").c_str()) == 0);
         CHILD_CHECK(rmdir(dir.file(TEMP_FILE).c_str()) == 0);
     },
     in_place},
};

TEST(SaveFault, PreviousFileSurvivesAndTheSaveSucceedsOnceTheFaultIsGone)
{
    for (const save_fault &fault : SAVE_FAULTS) {
        SCOPED_TRACE(fault.name);
        temp_dir dir;
        const bytes old_image = sample_pattern(2);
        write_file(dir.file(PATTERN_FILE), old_image);

        child_result r = run_isolated([&] {
            core_api core = start_core(dir.path());
            CHILD_CHECK(engine_image() == old_image);

            fault.apply(dir);
            edit_with_controller(core);
            const bytes new_image = engine_image();
            CHILD_CHECK(new_image != old_image);
            // Every frame past the countdown tries again; the core keeps
            // handing over sound and pictures all the while.
            run_frames(core, SAVE_FRAMES);
            CHILD_CHECK(saved_rev != dk_revision(eng));
            CHILD_CHECK(read_file(fault.old_file(dir)) == old_image);

            fault.remove(dir);
            CHILD_CHECK(read_file(dir.file(PATTERN_FILE)) == old_image);
            CHILD_CHECK(loads_as_is(read_file(dir.file(PATTERN_FILE))));
            run_frames(core, 1);
            CHILD_CHECK(saved_rev == dk_revision(eng));
            CHILD_CHECK(read_file(dir.file(PATTERN_FILE)) == new_image);
            CHILD_CHECK(!file_exists(dir.file(TEMP_FILE)));

            // A restart finds the new pattern.
            core.unload_game();
            core.deinit();
            core.init();
            CHILD_CHECK(eng && engine_image() == new_image);
            core.deinit();
        });
        EXPECT_TRUE(r.exited_cleanly()) << r.describe();
    }
}

TEST(SaveFault, FaultLastingUntilShutDownKeepsThePreviousFile)
{
    temp_dir dir;
    const bytes old_image = sample_pattern(3);
    write_file(dir.file(PATTERN_FILE), old_image);

    child_result r = run_isolated([&] {
        core_api core = start_core(dir.path());
        SAVE_FAULTS[0].apply(dir);
        edit_with_controller(core);
        run_frames(core, 5);
        core.unload_game();
        core.deinit();
        CHILD_CHECK(read_file(dir.file(PATTERN_FILE)) == old_image);
        CHILD_CHECK(!file_exists(dir.file(TEMP_FILE)));
    });
    EXPECT_TRUE(r.exited_cleanly()) << r.describe();
    EXPECT_TRUE(loads_as_is(read_file(dir.file(PATTERN_FILE))));
}

struct kill_case {
    const char *name;
    kill_point point;
};

const kill_case KILL_CASES[] = {
    {"after the image went into the stdio buffer", kill_point::after_fwrite},
    {"before the image was forced to disk", kill_point::before_fsync},
    {"between the complete write and the rename", kill_point::before_rename},
};

TEST(SaveInterrupted, ProcessKilledMidSaveLeavesThePreviousFileAndTheNextRunSaves)
{
    for (const kill_case &kc : KILL_CASES) {
        SCOPED_TRACE(kc.name);
        temp_dir dir;
        const bytes old_image = sample_pattern(4);
        write_file(dir.file(PATTERN_FILE), old_image);

        child_result killed = run_isolated([&] {
            core_api core = start_core(dir.path());
            arm_kill(kc.point);
            edit_with_controller(core);
            run_frames(core, SAVE_FRAMES);
            CHILD_CHECK(!"the save never reached the kill point");
        });
        EXPECT_TRUE(killed.killed_by(SIGKILL)) << killed.describe();
        EXPECT_EQ(read_file(dir.file(PATTERN_FILE)), old_image);

        // The next run starts from the previous pattern (a half-written
        // temporary file left behind is not read) and saves over it.
        child_result next = run_isolated([&] {
            core_api core = start_core(dir.path());
            CHILD_CHECK(engine_image() == old_image);
            edit_with_controller(core);
            const bytes new_image = engine_image();
            run_frames(core, SAVE_FRAMES);
            CHILD_CHECK(read_file(dir.file(PATTERN_FILE)) == new_image);
            CHILD_CHECK(!file_exists(dir.file(TEMP_FILE)));
            core.deinit();
        });
        EXPECT_TRUE(next.exited_cleanly()) << next.describe();
    }
}

}  // namespace
