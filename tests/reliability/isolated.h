// Helpers for tests that drive the core: each runs in a forked child, so it
// starts from the core's load-time state (the core keeps its state in
// statics for the life of the process), resource limits and faults stay in
// the child, and a child that is killed on purpose does not take the test
// runner with it.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct child_result {
    std::string failures;  // one line per failed CHILD_CHECK
    int status = 0;        // as from waitpid
    bool exited_cleanly() const;
    bool killed_by(int sig) const;
    std::string describe() const;  // failures and how the child ended
};

// Runs body in a child process and waits for it.
child_result run_isolated(const std::function<void()> &body);

// A check inside the child: a failure is reported to the parent and the
// child carries on; it then exits with status 1.
void child_fail(const char *file, int line, const char *what);
#define CHILD_CHECK(cond)                               \
    do {                                                \
        if (!(cond))                                    \
            child_fail(__FILE__, __LINE__, #cond);      \
    } while (0)

// ---- Files ------------------------------------------------------------------------

// A fresh directory under /tmp, removed with its contents on destruction.
class temp_dir {
public:
    temp_dir();
    ~temp_dir();
    temp_dir(const temp_dir &) = delete;
    temp_dir &operator=(const temp_dir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

using bytes = std::vector<unsigned char>;

bool file_exists(const std::string &path);
bytes read_file(const std::string &path);
void write_file(const std::string &path, const bytes &data);

constexpr const char *PATTERN_FILE = "tindermoss-drumkit.dat";
constexpr const char *TEMP_FILE = "tindermoss-drumkit.dat.tmp";

// A pattern image made by an engine: a few steps, a tempo and the switches,
// distinct for each seed.
bytes sample_pattern(int seed);
// Whether the engine accepts the image, and whether it then saves the same
// bytes again (the image is a faithful, loadable pattern).
bool loads_as_is(const bytes &image);
