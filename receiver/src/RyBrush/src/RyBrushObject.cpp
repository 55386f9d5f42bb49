#include "RyBrushObject.h"

#include "Compositor.h"
#include "RyBoardActions.h"
#include "RyBoardInbox.h"
#include "RyBoardShape.h"
#include "RyGraphicsScene.h"
#include "RyWindowStack.h"
#include "RyGraphicsView.h"
#include "RyPenCore.h"
#include "RyRemoteAdaptor.h"
#include "RyRemoteCore.h"
#include "ryboard.pb.h"

#include <QDebug>
#include <QEvent>
#include <QGuiApplication>
#include <QPixmapCache>
#include <QScreen>
#include <QUndoStack>

#ifdef __GLIBC__
#include <malloc.h>
#endif

namespace {
const QColor kTransparent(0, 0, 0, 0);
// Once a sender draws, the board is tinted a little so that it can be
// seen that it lies over the screen.
const QColor kDrawing(0, 0, 0, 10);
constexpr int kStrokePicturesKb = 48 * 1024;
} // namespace

RyBrushObject::RyBrushObject(QObject* parent)
    : QObject(parent)
{
    m_view = new RyGraphicsView();
    m_view->setAttribute(Qt::WA_TranslucentBackground);
    m_view->setWindowFlags(m_view->windowFlags() | Qt::WindowStaysOnTopHint);
    m_view->setWindowFlags(m_view->windowFlags() | Qt::Tool);
    // Above a full-screen window too, which a window manager would put
    // above the windows that stay on top: the manager leaves it alone.
    m_view->setWindowFlags(m_view->windowFlags() | Qt::X11BypassWindowManagerHint);
    m_view->setStylus(3);
    m_view->setStyleSheet(QStringLiteral("background:transparent;border:0px;"));
    m_view->setBackColor(kTransparent);
    m_view->setIsBackColor(true);
    if (QScreen* screen = QGuiApplication::screens().value(0))
        m_view->setGeometry(screen->geometry());

    RyGraphicsScene* scene = m_view->ryScene();
    m_penCore = new RyPenCore(scene);
    m_penCore->currentSceneChanged(scene);
    m_penCore->setIsCanRemote(true);
    m_penCore->setIsCanRedo(true);

    m_adaptor = new RyRemoteAdaptor(this);
    m_adaptor->setBoardSize(m_view->width(), m_view->height());
    m_remoteCore = new RyRemoteCore(this);
    m_remoteCore->currentSceneChanged(scene);
    m_remoteCore->setAdaptor(m_adaptor);
    // Outgoing actions carry the board's real size, also after it changed.
    m_view->installEventFilter(this);

    // Finished strokes are painted from pictures of them kept in the pixmap
    // cache: room for those the board keeps as items, so that a repaint
    // over all of them does not push them out of it one by one.
    if (QPixmapCache::cacheLimit() < kStrokePicturesKb)
        QPixmapCache::setCacheLimit(kStrokePicturesKb);

    m_shape = new RyBoardShape(m_view, this);
    m_inbox = new RyBoardInbox([this](const QByteArray& data) { applyBatch(data); }, this);
    m_compositor = Compositor::create();

    connect(m_adaptor, &RyRemoteAdaptor::sendData, this, &RyBrushObject::sendData);
    connect(m_penCore, &RyPenCore::sendRemoteData, this, &RyBrushObject::forwardPenData);

    m_view->hide();
}

RyBrushObject::~RyBrushObject()
{
    m_view->removeEventFilter(this);
    wipe();
    delete m_view;
    m_view = nullptr;
}

void RyBrushObject::showBoard()
{
    // Asked at every showing: a compositing manager may have come or gone.
    const bool x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    m_shape->setShaped(x11 && !m_compositor->running());
    RyWindowStack::showFullScreen(m_view);
}

void RyBrushObject::hideBoard()
{
    wipe();
}

void RyBrushObject::wipe()
{
    m_inbox->clear();
    m_view->showNormal();
    m_view->hide();
    m_view->ryScene()->clearAllItems(true);
    m_view->ryScene()->undoStack()->clear();
    m_view->setBackColor(kTransparent);
#ifdef __GLIBC__
    // What the board held (its picture, its items, the batches) is handed
    // back to the system, not only to the heap.
    malloc_trim(0);
#endif
}

bool RyBrushObject::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_view && event->type() == QEvent::Resize)
        m_adaptor->setBoardSize(m_view->width(), m_view->height());
    return QObject::eventFilter(watched, event);
}

void RyBrushObject::forwardPenData(QUuid uuid, int kind, QJsonObject json)
{
    m_adaptor->addAction(uuid, kind, json);
}

void RyBrushObject::receiveData(QByteArray data)
{
    if (!m_view->isVisible()) {
        qDebug() << "receiveData ========== board hidden, batch dropped";
        return;
    }
    m_inbox->take(data);
}

void RyBrushObject::applyBatch(const QByteArray& data)
{
    ryboard::Actions actions;
    if (!actions.ParseFromArray(data.constData(), data.size())) {
        qDebug() << "parase json failed";
        return;
    }
    const QString senderId = QString::fromStdString(actions.senderid());
    RyGraphicsScene* scene = m_view->ryScene();

    for (const ryboard::OneAction& action : actions.data()) {
        const bool drawing = action.actiontype() == ryboard::OneAction::Pen;
        if (drawing && (action.vwidth() <= 0 || action.vheight() <= 0)) {
            // Nothing to scale its points by: such a stroke cannot be placed.
            // Actions without points (delete, clear, undo, redo, select) do
            // not need the size and are applied whatever it is.
            qDebug() << "receiveData ========== stroke without board size skipped" << action.vwidth()
                     << action.vheight();
            continue;
        }
        const double widthRatio = drawing ? double(m_view->width()) / double(action.vwidth()) : 1.0;
        const double heightRatio = drawing ? double(m_view->height()) / double(action.vheight()) : 1.0;

        switch (action.actiontype()) {
        case ryboard::OneAction::Pen:
            if (m_view->getBackColor() != kDrawing)
                m_view->setBackColor(kDrawing);
            m_penCore->remoteData(senderId, RyPenCore::PenKind,
                                  RyBoardActions::penObjectForBoard(action, widthRatio, heightRatio));
            break;
        case ryboard::OneAction::Delete:
            m_remoteCore->removeItemByUuid(QUuid(QString::fromStdString(action.deletedata().uuid())));
            break;
        case ryboard::OneAction::ClearItems:
            scene->clearAllItems(true);
            break;
        case ryboard::OneAction::Undo:
            scene->undoStack()->undo();
            break;
        case ryboard::OneAction::Redo:
            scene->undoStack()->redo();
            break;
        case ryboard::OneAction::Select:
            scene->clearAllItems(true);
            scene->undoStack()->clear();
            m_view->setBackColor(kTransparent);
            break;
        default:
            // Erasing and the other kinds have no effect on this board.
            break;
        }
    }
}
