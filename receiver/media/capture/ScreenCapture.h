#pragma once
#include <QByteArray>
#include <QString>
#include <QThread>

#include <atomic>
#include <functional>
#include <mutex>

// Grabs one screen at a fixed rate and hands each image to a callback as an
// I420 picture of the size asked for: by desktop duplication, letterboxed
// to keep the aspect ratio, or by plain screen copy (stretched), which
// RyConfig.ini can force and which stands in whenever duplication cannot be
// set up.
class ScreenCapture : public QThread {
    Q_OBJECT
public:
    using FrameCallback = std::function<void(const QByteArray& picture, int width, int height)>;

    // Reads group "grubtype", key "gdi" of settingsFile (RyConfig.ini in the
    // program's folder when empty), writing gdi = false when the group is missing.
    explicit ScreenCapture(QObject* parent = nullptr, const QString& settingsFile = QString());
    ~ScreenCapture() override;

    void setCallback(const FrameCallback& callback);
    void start(int screen, int fps, int width, int height);
    // Clears running and waits until the thread has ended.
    void stop();
    // The running flag: set by start, cleared only by stop.
    bool isRunning() const { return m_running.load(); }
    bool isGdiGrub() const { return m_isGdiGrub; }

    static QString defaultSettingsFile();

protected:
    void run() override;

private:
    void runDuplication();
    void runGdi();
    FrameCallback callback() const;

    std::atomic<bool> m_running{false};
    int m_screen = 0;
    int m_outWidth = 0;
    int m_outHeight = 0;
    int m_fps = 5;
    bool m_isGdiGrub = false;
    mutable std::mutex m_callbackMutex;
    FrameCallback m_callback;
};
