// Bounded input reads and all-or-nothing output files: the parts that are the
// same everywhere. Creating, committing and removing the temporary file, the
// same-file check and the interrupt handlers are in file_io_<platform>.cpp.
#include "file_io.h"

#include <cerrno>
#include <cstring>

namespace {

std::string reason(const char *what, int e)
{
    return std::string(what) + ": " + std::strerror(e);
}

} // namespace

bool read_file(const char *path, size_t limit, std::vector<uint8_t> &data,
               bool &longer, std::string &err)
{
    data.clear();
    longer = false;
    FILE *f = std::fopen(path, "rb");
    if (!f) {
        err = reason("cannot open", errno);
        return false;
    }
    // Grows with the file rather than with the limit: one byte past the
    // limit tells whether the file is longer.
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        size_t room = limit - data.size();
        if (n > room) {
            data.insert(data.end(), chunk, chunk + room);
            longer = true;
            break;
        }
        data.insert(data.end(), chunk, chunk + n);
    }
    bool ok = !std::ferror(f);
    int e = errno;
    std::fclose(f);
    if (!ok) {
        err = reason("cannot read", e);
        data.clear();
        return false;
    }
    return true;
}

bool out_write(out_file &o, const void *data, size_t size)
{
    if (o.error)
        return false;
    if (size && std::fwrite(data, 1, size, o.f) != size) {
        o.error = errno ? errno : EIO;
        return false;
    }
    return true;
}

