#include "RyI420Renderer.h"

#include <QMetaObject>
#include <QPaintEvent>
#include <QPainter>

#include <chrono>

extern "C" {
#include <libswscale/swscale.h>
}

namespace {

// swscale's converters write whole blocks of pixels: where a row's width is
// not a multiple of their block (a 682 pixel wide picture shown unscaled),
// they write a few pixels past the row's end, past the image's end on its
// last row. The image's rows are made this much wider than the picture so
// that every row has room for that; only the picture's part is drawn.
constexpr int kRowBlock = 32;

QSize withRowRoom(const QSize& picture)
{
    return QSize((picture.width() + kRowBlock - 1) / kRowBlock * kRowBlock, picture.height());
}

qint64 steadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

RyI420Renderer::RyI420Renderer(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAutoFillBackground(false);
    setMinimumSize(1, 1);
}

RyI420Renderer::~RyI420Renderer()
{
    sws_freeContext(m_sws);
}

bool RyI420Renderer::receive(const QByteArray& i420, int width, int height)
{
    if (width <= 0 || height <= 0 || (width & 1) || (height & 1)
        || qint64(i420.size()) != qint64(width) * height * 3 / 2) {
        m_dropped.fetch_add(1);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_pending.data = i420; // shares the bytes
        m_pending.width = width;
        m_pending.height = height;
        m_pending.receivedNs = steadyNs();
        m_pending.serial = m_nextSerial++;
    }
    m_received.fetch_add(1);
    // One posted repaint at a time; frames arriving before it runs replace
    // each other, and the newest is painted.
    if (!m_repaintPosted.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_repaintPosted.store(false);
                update();
            },
            Qt::QueuedConnection);
    }
    return true;
}

void RyI420Renderer::setOrientation(int degrees)
{
    if (degrees % 90 != 0)
        return;
    const int normalised = ((degrees % 360) + 360) % 360;
    if (normalised == m_orientation)
        return;
    m_orientation = normalised;
    m_imageSerial = 0; // the picture has to be converted again
    update();
}

void RyI420Renderer::setRegionOfInterest(const QRectF& roi)
{
    m_roi = roi;
    m_imageSerial = 0;
    update();
}

QSize RyI420Renderer::videoFrameSize() const
{
    std::lock_guard<std::mutex> lock(m_frameMutex);
    return QSize(m_pending.width, m_pending.height);
}

QRect RyI420Renderer::effectiveRoi(const Frame& f) const
{
    const QRect whole(0, 0, f.width, f.height);
    if (m_roi.isEmpty())
        return whole;
    // Chroma is shared by 2x2 pixels, so the visible part starts on even
    // coordinates.
    QRect r = m_roi.toAlignedRect().intersected(whole);
    if (r.isEmpty())
        return whole;
    r.setLeft(r.left() & ~1);
    r.setTop(r.top() & ~1);
    return r;
}

QRect RyI420Renderer::fitRect(const QSize& shown) const
{
    if (shown.isEmpty())
        return rect();
    QSize s = shown;
    if (m_orientation == 90 || m_orientation == 270)
        s.transpose();
    const QSize fitted = s.scaled(size(), Qt::KeepAspectRatio);
    return QRect(QPoint((width() - fitted.width()) / 2, (height() - fitted.height()) / 2), fitted);
}

QRect RyI420Renderer::videoRect() const
{
    QSize shown;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        if (m_pending.width > 0) {
            Frame probe;
            probe.width = m_pending.width;
            probe.height = m_pending.height;
            shown = effectiveRoi(probe).size();
        }
    }
    return fitRect(shown);
}

void RyI420Renderer::setPaintObserver(std::function<void(qint64)> observer)
{
    m_paintObserver = std::move(observer);
}

void RyI420Renderer::clearFrame()
{
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        m_pending = Frame();
    }
    m_current = Frame();
    m_image = QImage();
    m_imageSize = QSize();
    m_imageSerial = 0;
    update();
}

bool RyI420Renderer::convert(const Frame& f, const QSize& target)
{
    const QRect roi = effectiveRoi(f);
    if (m_image.size() != withRowRoom(target) || m_image.format() != QImage::Format_RGB32)
        m_image = QImage(withRowRoom(target), QImage::Format_RGB32);
    m_sws = sws_getCachedContext(m_sws, roi.width(), roi.height(), AV_PIX_FMT_YUV420P, target.width(),
                                 target.height(), AV_PIX_FMT_BGRA, SWS_FAST_BILINEAR, nullptr, nullptr, nullptr);
    if (!m_sws)
        return false;
    const auto* base = reinterpret_cast<const uint8_t*>(f.data.constData());
    const int cw = f.width / 2;
    const uint8_t* y = base;
    const uint8_t* u = y + f.width * f.height;
    const uint8_t* v = u + cw * (f.height / 2);
    const uint8_t* src[4] = {y + roi.top() * f.width + roi.left(), u + (roi.top() / 2) * cw + roi.left() / 2,
                             v + (roi.top() / 2) * cw + roi.left() / 2, nullptr};
    const int srcStride[4] = {f.width, cw, cw, 0};
    uint8_t* dst[4] = {m_image.bits(), nullptr, nullptr, nullptr};
    const int dstStride[4] = {int(m_image.bytesPerLine()), 0, 0, 0};
    sws_scale(m_sws, src, srcStride, 0, roi.height(), dst, dstStride);
    m_imageRoi = roi;
    m_imageSize = target;
    return true;
}

void RyI420Renderer::paintEvent(QPaintEvent*)
{
    bool fresh = false;
    {
        std::lock_guard<std::mutex> lock(m_frameMutex);
        if (m_pending.serial != m_current.serial) {
            m_current = m_pending; // shares the bytes; the caller's lock is not held here
            fresh = true;
        }
    }

    QPainter p(this);
    const QRect target = m_current.width > 0 ? fitRect(effectiveRoi(m_current).size()) : QRect();
    p.fillRect(rect(), Qt::black);
    if (target.isEmpty())
        return;

    QSize imageSize = target.size();
    if (m_orientation == 90 || m_orientation == 270)
        imageSize.transpose();
    if (m_imageSerial != m_current.serial || m_imageSize != imageSize) {
        if (!convert(m_current, imageSize))
            return;
        m_imageSerial = m_current.serial;
    }

    p.save();
    p.translate(QRectF(target).center());
    p.rotate(m_orientation);
    p.drawImage(QPointF(-imageSize.width() / 2.0, -imageSize.height() / 2.0), m_image, QRectF(QPointF(0, 0), imageSize));
    p.restore();

    if (fresh) {
        m_painted.fetch_add(1);
        if (m_paintObserver)
            m_paintObserver(m_current.receivedNs);
    }
}
