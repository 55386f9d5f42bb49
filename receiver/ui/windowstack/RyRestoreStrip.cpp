#include "RyRestoreStrip.h"

#include <QApplication>
#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QList>
#include <QPair>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <algorithm>

#include "RyWindowStack.h"

namespace {

// A dark bar with a red edge and red buttons: it stands out over any
// picture, bright or dark.
const char* const kStripStyle =
    "#restoreStrip{background-color: rgb(34, 34, 34); border: 1px solid rgb(222, 111, 111);}"
    "QPushButton{font-size: 14px; color: #FFFFFF; background-color: #D9363E; border: 0px;"
    " border-radius: 4px; padding: 6px 12px;}"
    "QPushButton:pressed{background-color: #A8262D;}";

// From the right edge of the screen when no anchor shows, as the code
// window stands.
constexpr int kRightMargin = 40;

struct Entry {
    QPointer<QWidget> window;
    QString text;
    RyRestoreStrip::Restore restore;
};

void restoreNormal(QWidget* w)
{
    w->showNormal();
    RyWindowStack::raise(w);
    w->activateWindow();
}

class Strip : public QObject {
public:
    QList<Entry> entries;
    // The windows and texts of the buttons the strip shows.
    QList<QPair<QWidget*, QString>> buttons;
    QPointer<QWidget> anchor;
    QPointer<QWidget> bar;
    QTimer refreshSoon;

    Strip()
    {
        refreshSoon.setSingleShot(true);
        refreshSoon.setInterval(0);
        connect(&refreshSoon, &QTimer::timeout, this, &Strip::refresh);
    }
    ~Strip() override { deleteBar(); }

    void deleteBar() { delete bar.data(); }

    Entry* find(QWidget* w)
    {
        for (Entry& e : entries)
            if (e.window == w)
                return &e;
        return nullptr;
    }

    static bool listed(const Entry& e) { return e.window && !e.text.isEmpty() && e.window->isMinimized(); }

    QWidget* makeBar()
    {
        if (bar)
            return bar;
        // Left alone by a window manager, as the code window is: one would
        // put a full-screen window that has the focus above the windows
        // that stay on top, and the strip would lie under the wall.
        auto* w = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                           Qt::X11BypassWindowManagerHint | Qt::WindowDoesNotAcceptFocus |
                                           Qt::NoDropShadowWindowHint);
        w->setObjectName(QString::fromLatin1(RyRestoreStrip::kStripName));
        w->setWindowTitle(QStringLiteral("最小化的窗口"));
        w->setAttribute(Qt::WA_StyledBackground);
        w->setAttribute(Qt::WA_ShowWithoutActivating);
        w->setStyleSheet(QString::fromLatin1(kStripStyle));
        auto* row = new QHBoxLayout(w);
        row->setContentsMargins(6, 6, 6, 6);
        row->setSpacing(6);
        bar = w;
        RyWindowStack::setAboveAll(w);
        // Gone before the application's windowing is: a window of no
        // parent would otherwise outlive it.
        qAddPostRoutine([] {
            if (Strip* strip = current())
                strip->deleteBar();
        });
        return w;
    }

    void refresh()
    {
        entries.erase(std::remove_if(entries.begin(), entries.end(), [](const Entry& e) { return !e.window; }),
                      entries.end());
        QList<const Entry*> shown;
        for (const Entry& e : qAsConst(entries))
            if (listed(e))
                shown << &e;
        if (shown.isEmpty()) {
            buttons.clear();
            if (bar)
                bar->hide();
            return;
        }
        QWidget* w = makeBar();
        auto* row = static_cast<QHBoxLayout*>(w->layout());
        QList<QPair<QWidget*, QString>> now;
        for (const Entry* e : qAsConst(shown))
            now << qMakePair(e->window.data(), e->text);
        // The buttons are made anew only when the list changed: a button
        // under the pointer stays the one that takes the click.
        if (now != buttons) {
            buttons = now;
            const QList<QPushButton*> old = w->findChildren<QPushButton*>(QString(), Qt::FindDirectChildrenOnly);
            for (QPushButton* b : old)
                delete b;
            for (const Entry* e : qAsConst(shown)) {
                auto* b = new QPushButton(e->text, w);
                b->setObjectName(QString::fromLatin1(RyRestoreStrip::kEntryName));
                b->setFocusPolicy(Qt::NoFocus);
                b->setCursor(Qt::PointingHandCursor);
                QPointer<QWidget> target = e->window;
                connect(b, &QPushButton::clicked, this, [this, target] { restore(target); });
                row->addWidget(b);
                // Shown now, so that the size below counts it (a strip on the
                // screen would show it only later).
                b->show();
            }
        }
        row->activate();
        // Placed at its new size: a strip that grew stays clear of its anchor.
        w->setFixedSize(w->sizeHint());
        place();
        if (!w->isVisible()) {
            qDebug() << "restoreStrip ========== shown with" << shown.size() << "window(s)";
            w->show();
        }
        RyWindowStack::raise(w);
    }

    void restore(const QPointer<QWidget>& target)
    {
        if (!target)
            return;
        Entry* e = find(target);
        qDebug() << "restoreStrip ========== bringing back" << (e ? e->text : QString());
        if (e && e->restore)
            e->restore();
        else
            restoreNormal(target);
        refreshSoon.start();
    }

    void place()
    {
        if (!bar)
            return;
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QSize size = bar->sizeHint();
        QPoint at(area.right() + 1 - size.width() - kRightMargin, area.top());
        if (anchor && anchor->isVisible() && !anchor->isMinimized()) {
            const QRect a = anchor->frameGeometry();
            at.setY(a.top());
            if (a.center().x() >= area.center().x())
                at.setX(a.left() - RyRestoreStrip::kGap - size.width());
            else
                at.setX(a.right() + 1 + RyRestoreStrip::kGap);
        }
        at.setX(qBound(area.left(), at.x(), area.right() + 1 - size.width()));
        at.setY(qBound(area.top(), at.y(), area.bottom() + 1 - size.height()));
        bar->setGeometry(QRect(at, size));
    }

    // The strip of this application, made on first use; it goes with the
    // application (the program builds a new one when the display changed).
    static Strip* instance()
    {
        if (!current()) {
            current() = new Strip;
            current()->setParent(qApp);
            qApp->installEventFilter(current());
        }
        return current();
    }
    static QPointer<Strip>& current()
    {
        static QPointer<Strip> strip;
        return strip;
    }

protected:
    // Whatever window of the application is shown, hidden, minimised or
    // brought back, the strip is looked at again: it is on the screen and
    // above all of them as long as one of its windows is minimised.
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            if (!watched->isWidgetType() || !static_cast<QWidget*>(watched)->isWindow())
                break;
            if (watched == anchor)
                place();
            if (watched != bar || event->type() == QEvent::Hide)
                refreshSoon.start();
            break;
        case QEvent::Move:
        case QEvent::Resize:
            if (watched == anchor)
                place();
            break;
        default:
            break;
        }
        return false;
    }
};

}  // namespace

namespace RyRestoreStrip {

void setEntry(QWidget* window, const QString& text, Restore restore)
{
    if (!window || !qApp)
        return;
    Strip* strip = Strip::instance();
    if (Entry* e = strip->find(window)) {
        if (e->text == text && !restore && !e->restore)
            return;
        e->text = text;
        e->restore = std::move(restore);
    } else {
        QObject::connect(window, &QObject::destroyed, strip, [strip] { strip->refreshSoon.start(); });
        strip->entries.append(Entry{window, text, std::move(restore)});
    }
    strip->refreshSoon.start();
}

void setAnchor(QWidget* anchor)
{
    if (!qApp)
        return;
    Strip* strip = Strip::instance();
    strip->anchor = anchor;
    strip->place();
}

QWidget* window()
{
    return qApp ? Strip::instance()->bar.data() : nullptr;
}

}  // namespace RyRestoreStrip
