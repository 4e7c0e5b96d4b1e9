// Bounded input reads and all-or-nothing output files: the parts that are the
// same everywhere. Creating the temporary file, syncing, replacing and
// removing files, the same-file check and the interrupt handlers are in
// file_io_<platform>.cpp (file_io_platform.h).
#include "file_io.h"
#include "file_io_platform.h"

#include <cerrno>
#include <cstring>

namespace {

char pending_tmp[MAX_PENDING][4096];

} // namespace

void add_pending(const std::string &tmp_path)
{
    if (tmp_path.size() >= sizeof pending_tmp[0])
        return;
    for (char *slot : pending_tmp) {
        if (slot[0])
            continue;
        // The first byte last: a handler never sees a half-copied name.
        std::memcpy(slot + 1, tmp_path.c_str() + 1, tmp_path.size());
        slot[0] = tmp_path[0];
        return;
    }
}

void drop_pending(const std::string &tmp_path)
{
    for (char *slot : pending_tmp)
        if (slot[0] && tmp_path == slot)
            slot[0] = 0;
}

const char *pending_temp(int i) { return pending_tmp[i]; }

std::string reason(const char *what, int e)
{
    return std::string(what) + ": " + std::strerror(e);
}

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


bool out_finish(out_file &o, std::string &err)
{
    int e = o.error;
    if (!e && std::fflush(o.f) != 0)
        e = errno;
    if (!e)
        e = sync_to_disk(o.f);
    if (std::fclose(o.f) != 0 && !e)
        e = errno;
    o.f = nullptr;
    if (!e)
        return true;
    err = reason("cannot write", e);
    remove_file(o.tmp_path.c_str());
    drop_pending(o.tmp_path);
    o.tmp_path.clear();
    return false;
}

bool out_publish(out_file &o, std::string &err)
{
    bool ok = replace_file(o.tmp_path.c_str(), o.path.c_str(), err);
    if (!ok)
        remove_file(o.tmp_path.c_str());
    drop_pending(o.tmp_path);
    o.tmp_path.clear();
    return ok;
}

bool out_commit(out_file &o, std::string &err)
{
    return out_finish(o, err) && out_publish(o, err);
}

void out_abort(out_file &o)
{
    if (o.f) {
        std::fclose(o.f);
        o.f = nullptr;
    }
    if (!o.tmp_path.empty()) {
        remove_file(o.tmp_path.c_str());
        drop_pending(o.tmp_path);
        o.tmp_path.clear();
    }
}
