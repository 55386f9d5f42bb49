#include "RyOpaqueLook.h"

#include <QEvent>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QRegion>
#include <QScreen>
#include <QTimer>
#include <QVector>
#include <QWidget>

#include <memory>

#include "Compositor.h"

namespace {

// The rows of image, each cut into runs of pixels of at least minAlpha.
QRegion paintedRegion(const QImage& image, int minAlpha)
{
    QVector<QRect> runs;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        int start = -1;
        for (int x = 0; x <= image.width(); ++x) {
            const bool in = x < image.width() && qAlpha(line[x]) >= minAlpha;
            if (in && start < 0)
                start = x;
            else if (!in && start >= 0) {
                runs.append(QRect(start, y, x - start, 1));
                start = -1;
            }
        }
    }
    QRegion region;
    // Row by row and left to right, as setRects wants them.
    if (!runs.isEmpty())
        region.setRects(runs.constData(), runs.size());
    return region;
}

class Cutter : public QObject {
public:
    Cutter(QWidget* window, int minAlpha) : QObject(window), m_window(window), m_minAlpha(qBound(1, minAlpha, 255))
    {
        m_timer.setSingleShot(true);
        m_timer.setInterval(0);
        connect(&m_timer, &QTimer::timeout, this, [this] { cut(true); });
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || !m_window->isWindow())
            return false;
        switch (event->type()) {
        case QEvent::Show:
            m_compositor = RyOpaqueLook::compositorRunning();
            // Cut before the window reaches the screen (when its children
            // paint already), and once more when everything has settled.
            cut(false);
            m_timer.start();
            break;
        case QEvent::Resize:
        case QEvent::LayoutRequest:
        case QEvent::StyleChange:
            if (m_window->isVisible())
                m_timer.start();
            break;
        default:
            break;
        }
        return false;
    }

private:
    void cut(bool evenToNothing)
    {
        if (m_compositor) {
            if (!m_window->mask().isEmpty())
                m_window->clearMask();
            return;
        }
        QImage image(m_window->size(), QImage::Format_ARGB32_Premultiplied);
        if (image.isNull())
            return;
        image.fill(Qt::transparent);
        m_window->render(&image, QPoint(), QRegion(), QWidget::DrawChildren | QWidget::IgnoreMask);
        const QRegion painted = paintedRegion(image, m_minAlpha);
        if (painted.isEmpty() && !evenToNothing)
            return;
        if (painted != m_window->mask())
            m_window->setMask(painted.isEmpty() ? QRegion(0, 0, 1, 1) : painted);
    }

    QWidget* m_window;
    const int m_minAlpha;
    bool m_compositor = true;
    QTimer m_timer;
};

class Backdrop : public QObject {
public:
    explicit Backdrop(QWidget* window) : QObject(window), m_window(window) { window->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched != m_window || !m_window->isWindow())
            return false;
        if (event->type() == QEvent::Show) {
            m_behind = QPixmap();
            // Taken before the window is on the screen: what it covers.
            if (!RyOpaqueLook::compositorRunning())
                if (QScreen* screen = m_window->screen()) {
                    const QRect g = m_window->geometry();
                    m_behind = screen->grabWindow(0, g.x(), g.y(), g.width(), g.height());
                }
        } else if (event->type() == QEvent::Hide) {
            m_behind = QPixmap();
        } else if (event->type() == QEvent::Paint && !m_behind.isNull()) {
            // Below the window's own painting, which follows this.
            QPainter p(m_window);
            p.drawPixmap(0, 0, m_behind);
        }
        return false;
    }

private:
    QWidget* m_window;
    QPixmap m_behind;
};

}  // namespace

namespace RyOpaqueLook {

bool compositorRunning()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return true;
    static const std::unique_ptr<Compositor> compositor = Compositor::create();
    return compositor->running();
}

void cutToPainted(QWidget* window, int minAlpha)
{
    if (window)
        new Cutter(window, minAlpha);
}

void showWhatLiesBehind(QWidget* window)
{
    if (window)
        new Backdrop(window);
}

}  // namespace RyOpaqueLook
