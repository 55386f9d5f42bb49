#pragma once
#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QWidget>

#include <atomic>
#include <functional>
#include <mutex>

struct SwsContext;

// A widget that shows packed I420 frames (the Y plane, then U, then V, rows
// without padding). Frames may arrive on any thread: receive() only swaps
// the frame in (the bytes are shared, not copied) and posts a repaint; the
// conversion to the screen and the painting run on the GUI thread, outside
// the caller's locks. The picture keeps its aspect ratio, centred on black.
class RyI420Renderer : public QWidget {
    Q_OBJECT
public:
    explicit RyI420Renderer(QWidget* parent = nullptr);
    ~RyI420Renderer() override;

    // Any thread. A frame whose size is not width * height * 3 / 2, or with
    // an odd or non-positive width or height, is dropped and counted.
    bool receive(const QByteArray& i420, int width, int height);

    // Clockwise rotation of the picture in degrees; a value that is not a
    // multiple of 90 is ignored.
    void setOrientation(int degrees);
    int orientation() const { return m_orientation; }

    // The part of the frame that is shown, in frame pixels; an empty
    // rectangle shows the whole frame.
    void setRegionOfInterest(const QRectF& roi);
    QRectF regionOfInterest() const { return m_roi; }

    // Where the picture is drawn inside this widget (the whole widget
    // while no frame has arrived yet).
    QRect videoRect() const;
    // Size of the newest frame received (before rotation).
    QSize videoFrameSize() const;

    QWidget* widget() { return this; }

    quint64 receivedFrames() const { return m_received.load(); }
    quint64 droppedFrames() const { return m_dropped.load(); }
    quint64 paintedFrames() const { return m_painted.load(); }

    // Called on the GUI thread after a new frame was painted, with the
    // steady-clock time (ns) at which that frame was received. Benchmarks
    // measure frame-in to paint latency with it.
    void setPaintObserver(std::function<void(qint64 receivedNs)> observer);

    // Clears the picture back to black (the player stopped, for example).
    void clearFrame();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    struct Frame {
        QByteArray data;
        int width = 0;
        int height = 0;
        qint64 receivedNs = 0;
        quint64 serial = 0;
    };

    QRect fitRect(const QSize& frame) const;
    QRect effectiveRoi(const Frame& f) const;
    bool convert(const Frame& f, const QSize& target);

    mutable std::mutex m_frameMutex; // guards m_pending only
    Frame m_pending;
    std::atomic<bool> m_repaintPosted{false};
    quint64 m_nextSerial = 1;

    // GUI thread only.
    Frame m_current;
    quint64 m_imageSerial = 0;
    QRect m_imageRoi;
    QImage m_image;   // rows wider than the picture it holds
    QSize m_imageSize; // the picture in m_image
    SwsContext* m_sws = nullptr;
    int m_orientation = 0;
    QRectF m_roi;
    std::function<void(qint64)> m_paintObserver;

    std::atomic<quint64> m_received{0};
    std::atomic<quint64> m_dropped{0};
    std::atomic<quint64> m_painted{0};
};
