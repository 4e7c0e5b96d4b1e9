// Content opened in the core through the fake frontend: the file lies in a
// folder of the test's own, apart from the save directory, and reaches
// retro_load_game as RetroArch hands it over (its bytes in memory, its path,
// and GET_GAME_INFO_EXT's name and extension).
#pragma once

#include "frontend_fixture.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <string>
#include <vector>

class ContentTest : public FrontendTest {
protected:
    std::string content_dir;  // where opened files lie

    void SetUp() override
    {
        FrontendTest::SetUp();
        content_dir = dir + ".content";
        std::filesystem::create_directory(content_dir);
    }
    void TearDown() override
    {
        FrontendTest::TearDown();
        std::filesystem::remove_all(content_dir);
    }

    // Writes `file` into content_dir and starts the core with it (from
    // retro_set_environment to retro_load_game's answer). GET_GAME_INFO_EXT
    // tells the name before the file's last dot and the extension after it
    // in lower case, as RetroArch does; without `info_ext` it is refused
    // and only the path names the file.
    bool open(const std::string &file, const std::vector<uint8_t> &bytes, bool info_ext = true)
    {
        write_file(content_dir + "/" + file, bytes);
        const size_t dot = file.rfind('.');
        std::string ext = dot == std::string::npos ? "" : file.substr(dot + 1);
        for (char &c : ext)
            c = (char)std::tolower((unsigned char)c);
        return open_as(content_dir + "/" + file, file.substr(0, dot), ext, bytes, info_ext);
    }

    // Starts the core with content whose path, GET_GAME_INFO_EXT name and
    // extension are given as they are (no file is written).
    bool open_as(const std::string &path, const std::string &name, const std::string &ext,
                 const std::vector<uint8_t> &bytes, bool info_ext = true)
    {
        content_path = path;
        ext_name = name;
        ext_ext = ext;
        data = bytes;
        ext_info = retro_game_info_ext{};
        ext_info.full_path = content_path.c_str();
        ext_info.name = ext_name.c_str();
        ext_info.ext = ext_ext.c_str();
        ext_info.data = data.data();
        ext_info.size = data.size();
        answer(dir.c_str());
        fe_config.game_info_ext = info_ext ? &ext_info : nullptr;
        connect_frontend();
        retro_init();
        const retro_game_info info = {content_path.c_str(), data.data(), data.size(), nullptr};
        return retro_load_game(&info);
    }

    // The names of the files in the save directory, sorted.
    std::vector<std::string> saved_files() const
    {
        std::vector<std::string> names;
        for (const auto &e : std::filesystem::directory_iterator(dir))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    std::string content_path, ext_name, ext_ext;
    std::vector<uint8_t> data;
    retro_game_info_ext ext_info{};
};
