/*
 * Forks the process for a test body, brings the text of failed checks back through a pipe and
 * collects the wait status, so the parent can judge both. In the child, report_fd is the pipe's
 * write end and child_failed picks exit status 0 or 1; both are set after the fork and before the
 * body runs. The other helpers handle temporary directories and whole files, and use a short-lived
 * engine to build a pattern image or to test one by loading and saving it again.
 */
#include "isolated.h"

#include "dk_engine.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/wait.h>
#include <unistd.h>

namespace {

int report_fd = -1;
bool child_failed;

}  // namespace

bool child_result::exited_cleanly() const { return WIFEXITED(status) && WEXITSTATUS(status) == 0; }
bool child_result::killed_by(int sig) const { return WIFSIGNALED(status) && WTERMSIG(status) == sig; }

std::string child_result::describe() const
{
    std::string how;
    if (WIFEXITED(status))
        how = "exited with " + std::to_string(WEXITSTATUS(status));
    else if (WIFSIGNALED(status))
        how = "killed by signal " + std::to_string(WTERMSIG(status));
    else
        how = "ended with status " + std::to_string(status);
    return failures + how;
}

// Writes straight to the descriptor, with no stdio buffer, so a report reaches the parent even if
// the child is killed next. Outside a child it goes to stderr.
void child_fail(const char *file, int line, const char *what)
{
    child_failed = true;
    dprintf(report_fd >= 0 ? report_fd : 2, "%s:%d: %s\n", file, line, what);
}

child_result run_isolated(const std::function<void()> &body)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::abort();
    // Output still buffered here would be copied into the child and could appear twice.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid < 0)
        std::abort();
    if (pid == 0) {
        close(fds[0]);
        report_fd = fds[1];
        child_failed = false;
        body();
        // _exit: the parent's gtest state and exit handlers are not the child's.
        _exit(child_failed ? 1 : 0);
    }
    // While the parent holds a write end, the read loop below would never see end of file.
    close(fds[1]);
    child_result r;
    char buf[512];
    ssize_t n;
    // Drained before waitpid: a child blocked on a full pipe could not exit.
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        r.failures.append(buf, (size_t)n);
    close(fds[0]);
    waitpid(pid, &r.status, 0);
    return r;
}

temp_dir::temp_dir()
{
    char name[] = "/tmp/dk-reliability-XXXXXX";
    if (!mkdtemp(name))
        std::abort();
    path_ = name;
}

temp_dir::~temp_dir()
{
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
}

bool file_exists(const std::string &path) { return access(path.c_str(), F_OK) == 0; }

bytes read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    return bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

void write_file(const std::string &path, const bytes &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char *>(data.data()), (std::streamsize)data.size());
}

// Seed 5 gives 11 toggles, 95 bpm and the metronome on. The first dk_save call, without a buffer,
// returns the size to allocate.
bytes sample_pattern(int seed)
{
    dk_engine *e = dk_create(8000.0);
    if (!e)
        std::abort();
    for (int i = 0; i < 6 + seed; i++)
        dk_toggle_step(e, (i * 3 + seed) % DK_NUM_INST, (i * 5 + seed) % DK_STEPS);
    dk_set_bpm(e, 90 + seed);
    dk_set_metronome(e, seed & 1);
    bytes image(dk_save(e, nullptr, 0));
    dk_save(e, image.data(), image.size());
    dk_destroy(e);
    return image;
}

bool loads_as_is(const bytes &image)
{
    dk_engine *e = dk_create(8000.0);
    if (!e)
        std::abort();
    bool ok = dk_load(e, image.data(), image.size()) == 1;
    bytes again(dk_save(e, nullptr, 0));
    dk_save(e, again.data(), again.size());
    dk_destroy(e);
    return ok && again == image;
}
