// Reading a pattern file for the LV2 file parameter, on the platform the
// test runs on: whole files up to the limit, under non-ASCII names, and the
// refusals (missing, too large, a directory, a device; a FIFO on POSIX, an
// invalid UTF-8 name on Windows), each with its reason.
#include "file_read.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>
#ifndef _WIN32
#include <sys/stat.h>
#endif

namespace fs = std::filesystem;

namespace {

const size_t CAPACITY = 4096;

std::vector<uint8_t> bytes(size_t n)
{
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; i++)
        b[i] = (uint8_t)(i * 7 + 3);
    return b;
}

void write_file(const fs::path &p, const std::vector<uint8_t> &b)
{
    std::ofstream f(p, std::ios::binary);
    f.write((const char *)b.data(), (std::streamsize)b.size());
    ASSERT_TRUE(f.good()) << p;
}

struct Read {
    long size;
    std::string reason;
    std::vector<uint8_t> data;
};

Read read(const std::string &utf8_path)
{
    Read r;
    std::vector<uint8_t> buf(CAPACITY, 0xEE);
    char reason[FILE_REASON_BYTES] = "(untouched)";
    r.size = read_pattern_file(utf8_path.c_str(), buf.data(), buf.size(), reason);
    if (r.size < 0)
        r.reason = reason;
    else
        r.data.assign(buf.begin(), buf.begin() + r.size);
    return r;
}

class FileRead : public testing::Test {
protected:
    void SetUp() override
    {
        dir = scratch_dir("dk-file-read-\xc3\xa6\xc3\xb8");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override
    {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
    fs::path dir;
};

TEST_F(FileRead, ReadsWholeFilesUpToTheLimit)
{
    struct Case {
        const char *name;  // UTF-8
        size_t size;
        bool fits;
    };
    const Case cases[] = {
        {"plain.dat", 100, true},
        {"m\xc3\xb8nster \xc3\xbc \xe2\x99\xab.dat", 100, true},  // ø, ü and a note sign
        {"empty.dat", 0, true},
        {"full.dat", CAPACITY, true},
        {"over.dat", CAPACITY + 1, false},
        {"far-over.dat", 10 * CAPACITY, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path p = dir / fs::u8path(c.name);
        write_file(p, bytes(c.size));
        const Read r = read(p.u8string());
        if (c.fits) {
            EXPECT_EQ(r.size, (long)c.size) << r.reason;
            EXPECT_EQ(r.data, bytes(c.size));
        } else {
            EXPECT_EQ(r.size, -1);
            EXPECT_EQ(r.reason, "too large for a pattern");
        }
    }
}

TEST_F(FileRead, RefusesWhatIsNotARegularFile)
{
    fs::create_directory(dir / "sub");
    struct Case {
        std::string path;
        const char *reason;
    };
    std::vector<Case> cases = {
        {(dir / "missing.dat").u8string(), "No such file or directory"},
        {(dir / "no-such-dir" / "x.dat").u8string(), "No such file or directory"},
        {(dir / "sub").u8string(), "not a regular file"},
#ifdef _WIN32
        {"NUL", "not a regular file"},
        {(dir / "bad").u8string() + "\xff\xfe.dat", "not a valid UTF-8 path"},
#else
        {"/dev/null", "not a regular file"},
#endif
    };
#ifndef _WIN32
    // A FIFO without a writer: refused at once, never waited on.
    const fs::path fifo = dir / "fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo.u8string(), "not a regular file"});
#endif
    for (const Case &c : cases) {
        SCOPED_TRACE(c.path);
        const Read r = read(c.path);
        EXPECT_EQ(r.size, -1);
        EXPECT_EQ(r.reason, c.reason);
    }
}

}  // namespace
