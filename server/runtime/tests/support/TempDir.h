#pragma once
// A fresh directory under the system's temporary folder, removed with its
// contents when the object goes.
#include <string>
#include <vector>

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& Path() const { return m_path; }
    // Path() + "/" + name.
    std::string File(const std::string& name) const;
    // Writes text into name (created or replaced); returns the full path.
    std::string Write(const std::string& name, const std::string& text) const;
    // Names of the directory's entries (no "." / ".."), sorted.
    std::vector<std::string> List(const std::string& sub = "") const;

private:
    std::string m_path;
};

// The whole content of a file; empty when it cannot be read.
std::string ReadFileText(const std::string& path);
