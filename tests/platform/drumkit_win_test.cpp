// Windows: drumkit.exe writes over an existing output (the C runtime's rename
// cannot), and still tells an output that is the input file itself, which
// the C runtime's inode numbers (always 0) could not.
#include "dk_engine.h"
#include "scratch_dir.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string contents(const fs::path &p)
{
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// drumkit.exe sits next to this program.
fs::path tool()
{
    wchar_t self[MAX_PATH];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH);
    return fs::path(std::wstring(self, n)).parent_path() / L"drumkit.exe";
}

// Runs drumkit.exe with the arguments in `dir`; returns its exit code, or -1.
int run(const fs::path &dir, const std::wstring &args)
{
    std::wstring cmd = L"\"" + tool().wstring() + L"\" " + args;
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (!CreateProcessW(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr,
                        dir.wstring().c_str(), &si, &pi))
        return -1;
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 1000;
    GetExitCodeProcess(pi.hProcess, &code);
    CloseHandle(pi.hThread);
    CloseHandle(pi.hProcess);
    return (int)code;
}

TEST(DrumkitWin, RenderReplacesAnExistingOutputButNotItsInput)
{
    ASSERT_TRUE(fs::exists(tool())) << tool();
    const fs::path dir = scratch_dir("dk-drumkit-win");
    ASSERT_FALSE(dir.empty());

    dk_engine *e = dk_create(44100.0);
    ASSERT_NE(e, nullptr);
    dk_toggle_step(e, DK_KICK, 0);
    dk_toggle_step(e, DK_SNARE, 8);
    std::vector<unsigned char> image(dk_save(e, nullptr, 0));
    dk_save(e, image.data(), image.size());
    dk_destroy(e);
    std::ofstream(dir / "beat.dat", std::ios::binary)
        .write(reinterpret_cast<const char *>(image.data()), (std::streamsize)image.size());

    ASSERT_EQ(run(dir, L"render beat.dat -o out.wav --rate 22050"), 0);
    const std::string first = contents(dir / "out.wav");
    ASSERT_GT(first.size(), 44u);
    EXPECT_EQ(first.substr(0, 4), "RIFF");
    // Over the existing file, with other contents this time.
    ASSERT_EQ(run(dir, L"render beat.dat -o out.wav --rate 8000"), 0);
    const std::string second = contents(dir / "out.wav");
    EXPECT_EQ(second.substr(0, 4), "RIFF");
    EXPECT_LT(second.size(), first.size());
    // The input itself, under another spelling of its name, is refused and
    // kept.
    EXPECT_NE(run(dir, L"render beat.dat -o .\\beat.dat"), 0);
    EXPECT_EQ(contents(dir / "beat.dat"), std::string(image.begin(), image.end()));
    // Nothing but the two files: no temporary file left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    fs::remove_all(dir);
}

}  // namespace
