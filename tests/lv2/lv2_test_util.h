// Helpers shared by the LV2 plugin's tests: scratch files and MIDI counts
// (the reference engine and pattern images: plugin_reference.h).
#pragma once

#include "dk_engine.h"
#include "lv2_host.h"
#include "../plugin_reference.h"

#include <cstring>
#include <string>
#include <utility>
#include <vector>

struct TempDir {
    std::string path;
    TempDir()
    {
        char tmpl[] = "/tmp/dk_lv2_XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string write(const std::string &name, const std::vector<uint8_t> &bytes) const
    {
        const std::string p = path + "/" + name;
        FILE *f = std::fopen(p.c_str(), "wb");
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);
        return p;
    }
};

inline int note_ons(const std::vector<NotifyEvent> &ev)
{
    int n = 0;
    for (auto &e : ev)
        n += e.midi.size() == 3 && (e.midi[0] & 0xF0) == 0x90;
    return n;
}
