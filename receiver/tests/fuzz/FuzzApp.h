#pragma once
// What the receiver's fuzz targets share: one application object of the
// kind the code under test needs, made on first use and kept for the whole
// run, with Qt's messages silenced (the code logs every request it reads).
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace fuzzapp {

inline void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

template <class App>
App* app()
{
    static int argc = 1;
    static char name[] = "receiver-fuzz";
    static char* argv[] = {name, nullptr};
    static App* made = [] {
        // Widgets without a display: the offscreen platform.
        ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
        if (!std::getenv("FUZZ_VERBOSE"))
            qInstallMessageHandler(quiet);
        return new App(argc, argv);
    }();
    return made;
}

// Where a target keeps its files: a folder in memory when there is one
// (every input writes and deletes files; a disk makes that the slow part).
inline QString scratchTemplate()
{
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    const QString base = shm.isDir() && shm.isWritable() ? shm.filePath() : QDir::tempPath();
    return base + QStringLiteral("/receiver-fuzz-XXXXXX");
}

// Every file below root (hidden ones too), relative to it: what a target
// checks after each input for files written where they must not be.
inline QStringList filesBelow(const QString& root)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    return out;
}

// Splits the fuzz input into records "<selector byte><2-byte big-endian
// length><bytes>"; a short last record takes what is left.
class Records {
public:
    Records(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    bool next(uint8_t& selector, std::string& bytes)
    {
        if (m_off >= m_size)
            return false;
        selector = m_data[m_off++];
        size_t n = 0;
        if (m_off + 2 <= m_size) {
            n = (size_t(m_data[m_off]) << 8) | m_data[m_off + 1];
            m_off += 2;
        }
        n = std::min(n, m_size - m_off);
        bytes.assign(reinterpret_cast<const char*>(m_data + m_off), n);
        m_off += n;
        return true;
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_off = 0;
};

// The same framing, for the seed writer.
inline std::string record(uint8_t selector, const std::string& bytes)
{
    const size_t n = std::min<size_t>(bytes.size(), 0xffff);
    std::string out(1, char(selector));
    out += char((n >> 8) & 0xff);
    out += char(n & 0xff);
    out.append(bytes, 0, n);
    return out;
}

}  // namespace fuzzapp
