#pragma once
#include <string>
#include <vector>

// The access units of a raw H.264 (Annex B) file, split by libavformat's
// parser, kept in memory so that feeding them costs no file reading.
class AccessUnitFile {
public:
    struct Unit {
        std::vector<unsigned char> data;
        bool keyFrame = false;
    };

    // Returns 0, or -1 when the file cannot be read as H.264.
    int load(const std::string& path, int frameRate);
    const std::vector<Unit>& units() const { return m_units; }
    size_t totalBytes() const { return m_bytes; }

private:
    std::vector<Unit> m_units;
    size_t m_bytes = 0;
};
