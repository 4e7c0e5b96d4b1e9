// The drumkit tool's file layer on this platform: outputs replace an existing
// file whole and leave no temporary file, an aborted output leaves the old
// file as it was, and the same-file check tells one file under two names
// from two files.
#include "file_io.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#if defined(__linux__)
#include <sys/stat.h>
#include <sys/types.h>
// 32-bit Linux builds with 64-bit file offsets and inode numbers, so stat
// (behind the same-file check and the output checks) works on any file.
static_assert(sizeof(off_t) == 8, "the build must define _FILE_OFFSET_BITS=64");
static_assert(sizeof(ino_t) == 8, "the build must define _FILE_OFFSET_BITS=64");
#endif

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

class FileIo : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override
    {
        dir = scratch_dir("dk-file-io");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { fs::remove_all(dir); }
    size_t entries() const
    {
        return (size_t)std::distance(fs::directory_iterator(dir), fs::directory_iterator());
    }
    bool write(const fs::path &p, const std::string &data, std::string &err)
    {
        out_file o;
        if (!out_open(o, p.string().c_str(), err))
            return false;
        out_write(o, data.data(), data.size());
        return out_commit(o, err);
    }
};

TEST_F(FileIo, OutputsReplaceAnExistingFileEveryTime)
{
    const fs::path target = dir / "out.wav";
    for (int i = 0; i < 20; i++) {
        const std::string data = "take " + std::to_string(i) + std::string((size_t)i * 1000, 'x');
        std::string err;
        ASSERT_TRUE(write(target, data, err)) << "write " << i << ": " << err;
        EXPECT_EQ(contents(target), data) << "write " << i;
        EXPECT_EQ(entries(), 1u) << "write " << i;
    }
}

TEST_F(FileIo, AbortedOutputLeavesTheOldFile)
{
    const fs::path target = dir / "keep.mid";
    std::string err;
    ASSERT_TRUE(write(target, "old", err)) << err;
    out_file o;
    ASSERT_TRUE(out_open(o, target.string().c_str(), err)) << err;
    EXPECT_EQ(entries(), 2u);  // the temporary file sits next to the target
    out_write(o, "new", 3);
    out_abort(o);
    EXPECT_EQ(contents(target), "old");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileIo, RefusesADirectoryAsTarget)
{
    fs::create_directories(dir / "sub");
    out_file o;
    std::string err;
    EXPECT_FALSE(out_open(o, (dir / "sub").string().c_str(), err));
    EXPECT_EQ(err, "exists and is not a regular file");
    EXPECT_EQ(entries(), 1u);
}

TEST_F(FileIo, SameFileByIdentityNotByName)
{
    const fs::path a = dir / "a.dat", b = dir / "b.dat";
    std::string err;
    ASSERT_TRUE(write(a, "aaaa", err)) << err;
    ASSERT_TRUE(write(b, "aaaa", err)) << err;
    fs::create_hard_link(a, dir / "a-link.dat");
    const std::string sa = a.string();
    const std::string dotted = (dir / "." / "a.dat").string();
    struct Case {
        std::string x, y;
        bool same;
    };
    const Case cases[] = {
        {sa, sa, true},
        {sa, dotted, true},
        {sa, (dir / "a-link.dat").string(), true},
        {sa, b.string(), false},                       // equal contents, other file
        {sa, (dir / "missing.dat").string(), false},
        {(dir / "missing.dat").string(), (dir / "missing.dat").string(), false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(same_file(c.x.c_str(), c.y.c_str()), c.same) << c.x << " vs " << c.y;
}

}  // namespace
