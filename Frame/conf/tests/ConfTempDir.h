#pragma once
// A fresh folder under the system's temporary folder, removed with what it
// holds when the object goes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace conftest {

class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "frameconf.XXXXXX").string();
        if (::mkdtemp(pattern.data()))
            m_path = pattern;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    bool Valid() const { return !m_path.empty(); }
    std::string File(const std::string& name) const { return m_path + "/" + name; }

    // Writes text into name with the given mode; returns the full path.
    std::string Write(const std::string& name, const std::string& text, mode_t mode = 0600) const
    {
        const std::string path = File(name);
        std::filesystem::remove(path);
        {
            std::ofstream out(path, std::ios::binary);
            out << text;
            EXPECT_TRUE(bool(out)) << path;
        }
        EXPECT_EQ(0, ::chmod(path.c_str(), mode)) << path;
        return path;
    }

private:
    std::string m_path;
};

}  // namespace conftest
