// Option parsing, messages and pattern loading for the drumkit subcommands.
#include "cli.h"

#include "file_io.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Messages go to standard error so that they can't mix with the data when the output is "-",
// standard output.
void file_error(const char *file, const std::string &what)
{
    std::fprintf(stderr, "drumkit: %s: %s\n", file, what.c_str());
}

void file_warning(const char *file, const std::string &what)
{
    std::fprintf(stderr, "drumkit: %s: warning: %s\n", file, what.c_str());
}

void usage_error(const char *command, const std::string &what)
{
    std::fprintf(stderr, "drumkit %s: %s (see drumkit %s --help)\n", command, what.c_str(),
                 command);
}

// Advances before reading, so a walker that starts at i = 0 skips argv[0], the subcommand's name.
// Where option() has taken the following argument as a value, the walk resumes after it.
const char *arg_walker::next()
{
    value = nullptr;
    if (++i >= argc)
        return nullptr;
    return argv[i];
}

// Matches the first n characters, then lets the next one decide. With name "--loops", "--loops=4"
// has '=' at index 7 and gives the value "4"; "--loopsy" has 'y' there and doesn't match. "-oFILE"
// is not accepted for "-o" for the same reason.
bool arg_walker::option(const char *name)
{
    const char *a = argv[i];
    size_t n = std::strlen(name);
    if (std::strncmp(a, name, n) != 0)
        return false;
    if (a[n] == '=') {
        value = a + n + 1;
        return true;
    }
    if (a[n] != 0)
        return false;
    if (i + 1 >= argc) {
        // Returns true with an empty value so that the caller stays in this option's branch; the
        // caller has to test `bad` before parsing the value, or a second message would follow.
        usage_error(command, std::string(name) + " needs a value");
        bad = true;
        value = "";
        return true;
    }
    // Whatever comes next is taken, even with a leading dash, which is what lets "-o -" name
    // standard output.
    value = argv[++i];
    return true;
}

bool arg_walker::flag(const char *name) const { return std::strcmp(argv[i], name) == 0; }

void arg_walker::operand(const char *&input)
{
    const char *a = argv[i];
    // A lone "-" has nothing after the dash and so counts as a bare word, not as an unknown
    // option.
    if (a[0] == '-' && a[1]) {
        usage_error(command, std::string("unknown option ") + a);
        bad = true;
    } else if (!input) {
        input = a;
    } else {
        usage_error(command, std::string("unexpected argument ") + a);
        bad = true;
    }
}

bool parse_int(const char *text, long lo, long hi, long &out)
{
    // strtol stops at the end of an empty text without an error and returns 0, so the checks below
    // would accept it as a number.
    if (!*text)
        return false;
    char *end;
    // strtol reports overflow through errno but doesn't clear it on success; a value left by an
    // earlier call would reject a good number.
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (*end || errno || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

bool parse_seconds(const char *text, double lo, double hi, double &out)
{
    if (!*text)
        return false;
    char *end;
    double v = std::strtod(text, &end);
    // strtod accepts "nan" and "inf". NaN compares false with both bounds, so the range test alone
    // would let it through.
    if (*end || !std::isfinite(v) || v < lo || v > hi)
        return false;
    out = v;
    return true;
}

// The caller owns the returned engine and must dk_destroy it. `image` and `longer` are optional
// and are filled in only on success.
dk_engine *load_pattern(const char *path, double rate, std::vector<uint8_t> *image, bool *longer)
{
    std::vector<uint8_t> data;
    bool is_longer = false;
    std::string err;
    if (!read_file(path, DK_MAX_IMAGE_BYTES, data, is_longer, err)) {
        file_error(path, err);
        return nullptr;
    }
    dk_engine *eng = dk_create(rate);
    if (!eng) {
        file_error(path, "cannot create an engine at this sample rate (out of memory?)");
        return nullptr;
    }
    // The reason is worked out from the bytes after the engine has refused them. The size comes
    // first, so the magic and the version bytes are read only from an image of at least 11 bytes.
    // The version is stored low byte first: bytes 3 and 1 read as 3 + 256 = 259.
    if (!dk_load(eng, data.data(), data.size())) {
        if (data.size() <= 10)
            file_error(path, "not a pattern file (" + std::to_string(data.size()) +
                                 " bytes; a pattern image has at least 11)");
        else if (std::memcmp(data.data(), "TMDK", 4) != 0)
            file_error(path, "not a pattern file (no TMDK magic)");
        else
            file_error(path, "unsupported pattern version " +
                                 std::to_string(data[4] | data[5] << 8) + " (1 and 2 are read)");
        dk_destroy(eng);
        return nullptr;
    }
    if (is_longer)
        file_warning(path, "longer than " + std::to_string(DK_MAX_IMAGE_BYTES) +
                               " bytes; only the first " + std::to_string(DK_MAX_IMAGE_BYTES) +
                               " are read");
    if (image)
        *image = data;
    if (longer)
        *longer = is_longer;
    return eng;
}

void summary(const std::string &what) { std::fprintf(stderr, "drumkit: %s\n", what.c_str()); }

std::string count_of(long long n, const char *word)
{
    return std::to_string(n) + " " + word + (n == 1 ? "" : "s");
}

std::string count_of(long long n, const char *one, const char *many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

bool output_open(output &o, const char *path)
{
    // Starts from a fresh state so that no failure flag or name from an earlier use carries over.
    o = output();
    if (std::strcmp(path, "-") == 0) {
        o.to_stdout = true;
        o.name = "standard output";
        return true;
    }
    o.name = path;
    std::string err;
    if (!out_open(o.file, path, err)) {
        file_error(path, err);
        return false;
    }
    return true;
}

bool output_write(output &o, const void *data, size_t size)
{
    if (!o.to_stdout)
        return out_write(o.file, data, size);
    if (o.failed)
        return false;
    // A size of 0 succeeds without touching `data`, which may then be null.
    if (size && std::fwrite(data, 1, size, stdout) != size) {
        o.failed = true;
        // Saved at once because later calls can change errno; output_finish turns it into the
        // message. For standard output, `file` serves just to hold this error.
        o.file.error = errno ? errno : EIO;
    }
    return !o.failed;
}

bool output_finish(output &o)
{
    std::string err;
    if (!o.to_stdout) {
        if (out_finish(o.file, err))
            return true;
        file_error(o.name.c_str(), err);
        return false;
    }
    // A closed pipe or a full disk behind the redirection is a failure too.
    errno = 0;
    // Buffered bytes may fail only when flushed, so success can't be known earlier. ferror also
    // catches a failed write to stdout made outside output_write.
    if (!o.failed && std::fflush(stdout) == 0 && !std::ferror(stdout))
        return true;
    int e = o.file.error ? o.file.error : (errno ? errno : EIO);
    file_error("-", std::string("cannot write to standard output: ") + std::strerror(e));
    return false;
}

bool output_publish(output &o)
{
    std::string err;
    // Standard output has no temporary file to rename, so there is nothing left to do for it.
    if (o.to_stdout || out_publish(o.file, err))
        return true;
    file_error(o.name.c_str(), err);
    return false;
}

// When finishing fails, publishing is skipped, so an incomplete file isn't renamed over the
// target.
bool output_commit(output &o) { return output_finish(o) && output_publish(o); }

void output_abort(output &o)
{
    // Bytes already sent to standard output can't be taken back.
    if (!o.to_stdout)
        out_abort(o.file);
}

bool write_whole_file(const char *path, const void *data, size_t size)
{
    output o;
    if (!output_open(o, path))
        return false;
    // The result can be ignored for standard output: a failure stays in `failed`, and
    // output_finish reports it.
    output_write(o, data, size);
    return output_commit(o);
}

bool output_differs(const char *input, const char *output)
{
    if (std::strcmp(output, "-") != 0 && same_file(input, output)) {
        file_error(output, "is the input file; choose another output name");
        return false;
    }
    return true;
}

int check_files(const char *command, const char *input, const char *input_what,
                const char *output, const char *output_what)
{
    // The comma operator prints the message and then yields the status. EXIT_OK is 0, so a caller
    // can treat any nonzero result as a reason to stop.
    if (!input)
        return usage_error(command, std::string("missing ") + input_what), EXIT_USAGE;
    if (!output)
        return usage_error(command, std::string("missing ") + output_what), EXIT_USAGE;
    return output_differs(input, output) ? EXIT_OK : EXIT_FAIL;
}
