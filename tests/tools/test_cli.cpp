// drumkit info, pattern-file errors and command-line errors.
#include "tool_harness.h"

#include <algorithm>

namespace {

// Runs the drumkit command on small pattern files and checks its exit status, its two output
// streams and the directory it leaves behind. Each test builds an image in memory with
// make_pattern, in places patches header bytes or adds a groove, writes it through path(), then
// calls run() with arguments that name the file relative to that directory. The first two tests
// compare fragments of the info report; the others cover files of the wrong length, files that
// must be refused and bad arguments. Status 1 means a file that cannot be used, status 2 a command
// line that cannot be understood.
typedef std::vector<uint8_t> bytes;

} // namespace

// A step is 24 ticks and a tick belongs to the nearest step: (11 + 12) / 24 is 0, (12 + 12) / 24
// is 1, and (760 + 12) / 24 is 32, which wraps to step 0. The expected size is an 11-byte header
// plus 4 bytes per event: 11 + 4 * 6 = 35.
TEST_F(ToolTest, InfoShowsSwitchesAndStepGrid)
{
    // Ticks 0, 11 and 760 fall in step 0, 12 in step 1, 744 in step 31.
    write_bytes(path("p.dat"), make_pattern({{DK_KICK, 0, 127}, {DK_KICK, 11, 127},
                                             {DK_SNARE, 12, 127}, {DK_CLOSED_HAT, 760, 127},
                                             {DK_RIDE, 744, 127}, {DK_RIDE, 384, 127}},
                                            140, 0, 1));
    tool_result r = run("info p.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    // Each string is searched for on its own, so the order of this list proves nothing about the
    // report; only a string that spans several lines fixes what follows what.
    for (const char *line : {
             "file:      p.dat (version 2, 35 bytes)\n",
             "tempo:     140 bpm\n",
             "click:     off\n",
             "quantize:  on\n",
             "events:    6\n",
             "KICK     |x...............|................|\n",
             "SNARE    |.x..............|................|\n",
             "CL HAT   |x...............|................|\n",
             "OP HAT   |................|................|\n",
             "RIDE     |................|x..............x|\n",
             // Every event after the grid, in tick order.
             "\n tick  instrument  velocity\n"
             "    0  KICK             127\n"
             "   11  KICK             127\n"
             "   12  SNARE            127\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // A grid row has three bars, so 33 means 11 instrument rows and no bar anywhere else. A new
    // instrument changes this number.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '|'), 3 * 11);
    // Straight, default kit: neither is mentioned.
    EXPECT_EQ(r.out.find("swing"), std::string::npos) << r.out;
    // This is a bare substring search: even the word drumkit on stdout would fail it.
    EXPECT_EQ(r.out.find("kit"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("plays at"), std::string::npos) << r.out;
}

// Swing 66 moves the middle of a 48-tick pair of steps to 48 * 0.66 = 31.68 and spreads the ticks
// on either side evenly. Tick 36 is halfway through the second step, so it plays at 31.68 + (48 -
// 31.68) / 2 = 39.84.
TEST_F(ToolTest, InfoShowsSwingKitAndVelocities)
{
    // Swing 66 moves the off-beat sixteenths (tick 24 plays at 31.68, tick
    // 36 at 39.84) and leaves the beats; a velocity above 127 from the file
    // plays as 127.
    bytes img = make_pattern({{DK_KICK, 0, 1}, {DK_CLOSED_HAT, 24, 64}, {DK_CLOSED_HAT, 36, 99},
                              {DK_SNARE, 96, 200}});
    // Only four parameters are set; the kick row and the untouched columns must show the defaults.
    img = with_groove(img, 66, {{DK_SNARE, DK_PARAM_LEVEL, -6.5f}, {DK_SNARE, DK_PARAM_PAN, -0.25f},
                                {DK_RIDE, DK_PARAM_TUNE, 12.0f}, {DK_RIDE, DK_PARAM_DECAY, 5.0f}});
    write_bytes(path("p.dat"), img);
    tool_result r = run("info p.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char *line : {
             "quantize:  on\nswing:     66 % (50 is straight)\nevents:    4\n",
             "\nkit      level dB  tune st  decay %    pan\n"
             "KICK         0.00     0.00   100.00   0.00\n"
             "SNARE       -6.50     0.00   100.00  -0.25\n",
             "RIDE         0.00    12.00     5.00   0.00\n\n",
             "\n tick  plays at  instrument  velocity\n"
             "    0      0.00  KICK               1\n"
             "   24     31.68  CL HAT            64\n"
             "   36     39.84  CL HAT            99\n"
             "   96     96.00  SNARE            200 (plays as 127)\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
}

TEST_F(ToolTest, LongOrShortPatternFilesReadLikeTheCore)
{
    // A header announcing 3 events with only 2 records present loads 2.
    bytes img = make_pattern({{DK_KICK, 0, 127}, {DK_SNARE, 96, 127}});
    // Byte 9 is the low byte of the event count. The file stays at 11 + 2 * 4 = 19 bytes, one
    // record short of what it announces.
    img[9] = 3;
    write_bytes(path("short.dat"), img);
    tool_result r = run("info short.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("events:    2\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("the file announces 3 events; 2 loaded"), std::string::npos) << r.out;

    // Bytes past the largest image (DK_MAX_IMAGE_BYTES) are ignored with a
    // warning: the 4096 events load.
    std::vector<ev> full;
    // No two events share both instrument and tick, so the expected count does not depend on how
    // duplicates are treated.
    for (int i = 0; i < DK_MAX_EVENTS; i++)
        full.push_back({i % DK_NUM_INST, i / DK_NUM_INST, 100});
    bytes big = make_pattern(full);
    ASSERT_EQ(big.size(), (size_t)(11 + 4 * DK_MAX_EVENTS));
    // The new size comes from the limit, not from this image, so the file is 100 bytes too long
    // whatever the limit is.
    big.resize(DK_MAX_IMAGE_BYTES + 100, 0xEE);
    write_bytes(path("big.dat"), big);
    r = run("info big.dat");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("events:    4096\n"), std::string::npos) << r.out;
    const std::string longer = "longer than " + std::to_string(DK_MAX_IMAGE_BYTES) + " bytes";
    EXPECT_NE(r.out.find(longer), std::string::npos) << r.out;
    EXPECT_NE(r.err.find("big.dat: warning: " + longer), std::string::npos) << r.err;

    // An overlong file is a warning for export as well, not an error.
    r = run("export-midi big.dat -o big.mid");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.err.find("warning"), std::string::npos);
}

TEST_F(ToolTest, BadPatternFilesAreRejectedWithoutOutput)
{
    const bytes good = make_pattern({{DK_KICK, 0, 127}});
    bytes magic = good, version3 = good, version_high = good;
    magic[3] = 'X';
    version3[4] = 3;
    // The version is stored low byte first, so 2 + 1 * 256 = 258 shows that both bytes are read.
    version_high[5] = 1;
    struct bad_case {
        const char *name;
        bytes file;  // empty name: the file is not created
        const char *message;
    };
    // Ten bytes is one short of the 11-byte header.
    const bad_case cases[] = {
        {"missing", {}, "cannot open: No such file or directory"},
        {"empty", bytes{}, "0 bytes"},
        {"10-byte header", bytes(good.begin(), good.begin() + 10), "10 bytes"},
        {"wrong magic", magic, "no TMDK magic"},
        {"version 3", version3, "unsupported pattern version 3"},
        {"version 0x0102", version_high, "unsupported pattern version 258"},
    };
    const char *commands[] = {"render p.dat -o out --rate 8000", "export-midi p.dat -o out",
                              "info p.dat"};
    for (const bad_case &c : cases) {
        for (const char *cmd : commands) {
            SCOPED_TRACE(std::string(c.name) + ": " + cmd);
            // Removes the file of the previous round; the result is ignored because the first
            // round has none.
            unlink(path("p.dat").c_str());
            // The missing and the empty case both carry no bytes, so the name tells them apart.
            if (std::string(c.name) != "missing")
                write_bytes(path("p.dat"), c.file);
            // Planted so that a command which opens its output before it has accepted the input is
            // caught truncating it.
            write_bytes(path("out"), {'o', 'l', 'd'});
            // Taken after out is planted, so the comparison below also catches a leftover
            // temporary file.
            std::set<std::string> before = files();
            tool_result r = run(cmd);
            EXPECT_EQ(r.status, 1);
            EXPECT_EQ(r.err.rfind("drumkit: p.dat: ", 0), 0u) << r.err;
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
            // One newline means a single message, with no usage text after it.
            EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
            EXPECT_EQ(r.out, "");
            EXPECT_EQ(read_text(path("out")), "old");
            EXPECT_EQ(files(), before);
        }
    }
}

TEST_F(ToolTest, CommandLineErrors)
{
    write_bytes(path("p.dat"), make_pattern({{DK_KICK, 0, 127}}));
    const bytes pattern = read_bytes(path("p.dat"));
    struct cli_case {
        const char *args;
        int status;
        const char *message;
    };
    // The import rows name a p.mid that does not exist and still expect status 2, so options must
    // be checked before the input is opened. 44.1k must fail although it starts with a number, and
    // -1 after --tail must be read as its value, not as an option. The ./p.dat row needs the input
    // recognised under another spelling.
    const cli_case cases[] = {
        {"", 2, "usage: drumkit COMMAND"},
        {"play p.dat", 2, "unknown command play"},
        {"render p.dat", 2, "missing -o OUT.wav"},
        {"render -o x.wav", 2, "missing the pattern file"},
        {"render p.dat -o x.wav --rate 7999", 2, "--rate must be"},
        {"render p.dat -o x.wav --rate 384001", 2, "--rate must be"},
        {"render p.dat -o x.wav --rate 44.1k", 2, "--rate must be"},
        {"render p.dat -o x.wav --loops 0", 2, "--loops must be"},
        {"render p.dat -o x.wav --bpm 241", 2, "--bpm must be"},
        {"render p.dat -o x.wav --channels 3", 2, "--channels must be"},
        {"render p.dat -o x.wav --format s24", 2, "--format must be"},
        {"render p.dat -o x.wav --tail -1", 2, "--tail must be"},
        {"render p.dat -o x.wav --tail", 2, "--tail needs a value"},
        {"render p.dat -o x.wav --volume 2", 2, "unknown option --volume"},
        {"render p.dat q.dat -o x.wav", 2, "unexpected argument q.dat"},
        {"export-midi p.dat -o x.mid --loops 1001", 2, "--loops must be"},
        {"import-midi p.mid -o x.dat --channel 17", 2, "--channel must be"},
        {"import-midi p.mid -o x.dat --bars 0", 2, "--bars must be a whole number from 1 to 64"},
        {"import-midi p.mid -o x.dat --bars 65", 2, "--bars must be"},
        {"import-midi p.mid -o x.dat --scale 5", 2, "--scale must be 3, 4, 6 or 8"},
        {"import-midi p.mid -o x.dat --scale 16", 2, "--scale must be"},
        {"info", 2, "missing the pattern file"},
        // The output may not replace the input, nor land in a missing directory.
        {"render p.dat -o p.dat", 1, "p.dat: is the input file"},
        {"export-midi p.dat -o ./p.dat", 1, "./p.dat: is the input file"},
        {"render p.dat -o nodir/x.wav --rate 8000", 1, "nodir/x.wav: cannot create"},
        {"export-midi p.dat -o .", 1, ".: exists and is not a regular file"},
    };
    for (const cli_case &c : cases) {
        SCOPED_TRACE(c.args);
        tool_result r = run(c.args);
        EXPECT_EQ(r.status, c.status);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        // Holds for the whole loop because no case may create a file, not even a temporary one.
        EXPECT_EQ(files(), std::set<std::string>{"p.dat"});
        EXPECT_EQ(read_bytes(path("p.dat")), pattern);
    }
    tool_result v = run("--version");
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out, "drumkit " DK_VERSION "\n");
    // Every subcommand has its help on stdout.
    for (const char *cmd : {"render", "export-midi", "import-midi", "info"}) {
        // No pattern file is given, so --help must be handled before missing arguments are
        // reported.
        tool_result r = run(std::string(cmd) + " --help");
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind(std::string("usage: drumkit ") + cmd, 0), 0u) << r.out;
    }
}
