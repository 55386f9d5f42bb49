#include "RyVideoLayouts.h"

#include "RyAirVideoModel.h"
#include "RyAirVideoParentWidget.h"
#include "RyDiscButtonLook.h"
#include "RyVideoItem.h"
#include "RyOpaqueLook.h"
#include "RyRestoreStrip.h"
#include "RyWindowStack.h"

#include <QDebug>
#include <QGridLayout>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace {

const char* const kWallStyle =
    "#RyVideoLayouts{background-color: rgb(0, 0, 0);}"
    "QMenu{background-color: rgba(0, 0, 0, 1);padding: 5px;border-radius: 5px;}"
    "QMenu::item{font-size: 12px;color: white;background-color: rgba(0, 0, 0, 1);"
    "padding: 5px 5px 0px 30px;margin: 4px 1px;height: 20px;}"
    "QMenu::item:selected{color: rgb(222, 111, 111);}"
    "QMenu::indicator:checked:selected{image: url(:/space_selected.png);}"
    "QMenu::separator{height: 2px;}";

} // namespace

int RyVideoLayouts::columnsFor(int cells)
{
    if (cells <= 1)
        return 1;
    if (cells <= 4)
        return 2;
    if (cells <= 9)
        return 3;
    if (cells <= 16)
        return 4;
    return 10;
}

RyVideoLayouts::RyVideoLayouts(QWidget* parent, RyCellClock* clock) : QWidget(parent), m_clock(clock)
{
    Q_INIT_RESOURCE(visorra_cell); // the menu button's icons
    Q_INIT_RESOURCE(rywall);       // the mark of a checked menu entry
    setObjectName("RyVideoLayouts");
    resize(400, 300);
    setWindowTitle(tr("Ryvane无线传屏接收端"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(kWallStyle);
    auto* column = new QVBoxLayout(this);
    column->setObjectName("verticalLayout");
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    m_grid = new QGridLayout;
    m_grid->setObjectName("gridLayout");
    m_grid->setSpacing(0);
    column->addLayout(m_grid);

    m_menuButton = new QPushButton(this);
    m_menuButton->setFixedSize(28, 28);
    // Named for assistive tools: it shows a picture only.
    m_menuButton->setAccessibleName(QStringLiteral("投屏菜单"));
    // On the same disc as the cells' buttons: it shows over any picture.
    // While the menu is open it keeps its pressed icon.
    const QString closed =
        RyDiscButtonLook::styleSheet({{"", ":/img/btn_menun.svg"}, {":pressed", ":/img/btn_menun_pressed.svg"}});
    m_menuButton->setStyleSheet(closed);
    m_menuButton->hide();
    connect(m_menuButton, &QPushButton::clicked, this, &RyVideoLayouts::openMenu);

    m_menu = new QMenu(this);
    m_menu->setWindowFlags(m_menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_menu->setAttribute(Qt::WA_TranslucentBackground);
    RyOpaqueLook::cutToPainted(m_menu, 1);
    m_menu->setFixedSize(106, 75);
    m_menu->setObjectName("videoMenu");
    m_menu->addAction(tr("minimum"), this, [this] { RyWindowStack::minimize(this); });
    m_menu->addAction(tr("Close All"), this, &RyVideoLayouts::onCloseAll);
    connect(m_menu, &QMenu::aboutToShow, this, [this] {
        m_menuButton->setStyleSheet(RyDiscButtonLook::styleSheet({{"", ":/img/btn_menun_pressed.svg"}}));
    });
    connect(m_menu, &QMenu::aboutToHide, this, [this, closed] { m_menuButton->setStyleSheet(closed); });

    placeMenuButton();
    // Windows offers a border in full screen through its platform
    // integration; no other platform needs it.
    winId();
    hide();
}

RyVideoLayouts::~RyVideoLayouts()
{
    {
        // Frames still in flight find no cell from here on.
        QMutexLocker lock(&m_mutex);
        m_cells.clear();
    }
    m_fullCell = nullptr;
    emit updateForScreenCount(0);
}

void RyVideoLayouts::setMediaSources(const RyMediaSources& sources)
{
    m_sources = sources;
    QMutexLocker lock(&m_mutex);
    for (RyAirVideoParentWidget* host : qAsConst(m_cells))
        host->child()->setMediaSources(sources);
}

void RyVideoLayouts::setModel(RyAirVideoModel* model)
{
    if (m_model)
        disconnect(m_model, nullptr, this, nullptr);
    m_model = model;
    connect(model, &QAbstractItemModel::rowsInserted, this, &RyVideoLayouts::onRowsInserted);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, &RyVideoLayouts::onRowsAboutToBeRemoved);
    connect(model, &QAbstractItemModel::dataChanged, this, &RyVideoLayouts::onDataChanged);
}

RyVideoItem* RyVideoLayouts::lockedCell(const QString& id) const
{
    RyAirVideoParentWidget* host = m_cells.value(id);
    return host ? host->child() : nullptr;
}

int RyVideoLayouts::cellCount() const
{
    QMutexLocker lock(&m_mutex);
    return m_cells.size();
}

RyVideoItem* RyVideoLayouts::cellOf(const QString& id) const
{
    QMutexLocker lock(&m_mutex);
    return lockedCell(id);
}

void RyVideoLayouts::setYuvData(QString userId, QByteArray data, int width, int height)
{
    QMutexLocker lock(&m_mutex);
    if (RyVideoItem* cell = lockedCell(userId))
        cell->setYuvData(data, width, height);
}

void RyVideoLayouts::playVideo(QString userId, QString videoPath)
{
    QMutexLocker lock(&m_mutex);
    if (RyVideoItem* cell = lockedCell(userId))
        cell->setPlayVideo(videoPath);
}

void RyVideoLayouts::mediaChanged(QString userId, QByteArray data)
{
    QMutexLocker lock(&m_mutex);
    if (RyVideoItem* cell = lockedCell(userId))
        cell->setMediaChangedData(data);
}

QByteArray RyVideoLayouts::mediaStatus(const QString& userId)
{
    QMutexLocker lock(&m_mutex);
    RyVideoItem* cell = lockedCell(userId);
    return cell ? cell->mediaStatus() : QByteArray();
}

void RyVideoLayouts::onRowsInserted(const QModelIndex&, int first, int)
{
    const RyAirVideoInfo info = m_model->items().value(first);
    auto* host = new RyAirVideoParentWidget(this);
    auto* cell = new RyVideoItem(host, m_clock);
    cell->setMediaSources(m_sources);
    cell->setInfo(info, m_showFullButton);
    host->setChild(cell);
    RyAirVideoParentWidget* replaced = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        replaced = m_cells.value(info.id);
        m_cells.insert(info.id, host);
    }
    if (replaced) {
        // The model never has two entries of one id; should an old host
        // still be here, it goes rather than lingering unmapped.
        if (replaced->child() == m_fullCell)
            m_fullCell = nullptr;
        delete replaced->child();
        delete replaced;
    }

    connect(cell, &RyVideoItem::hideItems, this, [this] { RyWindowStack::minimize(this); });
    connect(cell, &RyVideoItem::closeAllItems, this, &RyVideoLayouts::closeAllItems, Qt::QueuedConnection);
    connect(cell, &RyVideoItem::sendMediaData, this, &RyVideoLayouts::sendMediaData);
    connect(cell, &RyVideoItem::stopMedia, this, &RyVideoLayouts::stopMedia);
    const QPointer<RyVideoItem> guarded(cell);
    connect(
        cell, &RyVideoItem::disconnectItem, this,
        [this, guarded](const QString& id) { onCellDisconnect(guarded, id); }, Qt::QueuedConnection);
    connect(cell, &RyVideoItem::playMedia, this, [this, cell] { onCellPlayMedia(cell); });
    connect(cell, &RyVideoItem::fullItem, this, &RyVideoLayouts::setFullItem);
    updateLayout();
}

void RyVideoLayouts::onRowsAboutToBeRemoved(const QModelIndex&, int first, int)
{
    const RyAirVideoInfo info = m_model->items().value(first);
    qDebug() << "removeItem:" << info.id << info.name;
    RyAirVideoParentWidget* host = nullptr;
    RyVideoItem* cell = nullptr;
    {
        QMutexLocker lock(&m_mutex);
        host = m_cells.value(info.id);
        cell = host ? host->child() : nullptr;
        m_cells.remove(info.id);
    }
    if (cell && cell == m_fullCell) {
        m_fullCell = nullptr;
        emit existsFullScreenPlayer(fillCheck());
    }
    updateLayout();
    // Deleted only now: the mapping is gone and the mutex free, so a frame
    // in flight either reached the cell already or finds none.
    delete cell;
    delete host;
}

void RyVideoLayouts::onDataChanged(const QModelIndex& topLeft, const QModelIndex&)
{
    const RyAirVideoInfo info = m_model->items().value(topLeft.row());
    QMutexLocker lock(&m_mutex);
    if (RyVideoItem* cell = lockedCell(info.id))
        cell->setInfo(info, m_showFullButton);
}

void RyVideoLayouts::updateLayout()
{
    while (m_grid->count() > 0)
        delete m_grid->takeAt(0);

    const int rows = m_model ? m_model->rowCount() : 0;
    int n;
    {
        QMutexLocker lock(&m_mutex);
        n = m_cells.size();
    }
    m_columns = columnsFor(n);
    // Minimised, the wall is offered back on the restore strip, which tells
    // how many casts go on behind it.
    if (n == 0)
        RyRestoreStrip::setEntry(this, QString());
    else
        RyRestoreStrip::setEntry(this, tr("Show casts (%1 running)").arg(n), [this] {
            RyWindowStack::showFullScreen(this);
            activateWindow();
        });
    int k = 0;
    for (int r = 0; r < rows; ++r) {
        const QString id = m_model->data(m_model->index(r, 0), 0).toString();
        RyAirVideoParentWidget* host = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            host = m_cells.value(id);
            if (!host)
                continue;
            host->child()->updateFullButton(r, rows);
            host->child()->setCellCount(n);
        }
        // Outside the lock: adding to the grid can resize the wall, whose
        // handlers must be free to look at the cells.
        m_grid->addWidget(host, k / m_columns, k % m_columns);
        host->show();
        ++k;
    }

    if (m_grid->count() == 0) {
        hide();
        m_menu->hide();
    } else {
        // Over the whole screen and above the main window, also where no
        // window manager would see to either; a minimised wall comes back.
        RyWindowStack::showFullScreen(this);
        activateWindow();
    }
    if (m_fullCell) {
        if (m_fullCell->parentWidget() != this)
            m_fullCell->setParent(this);
        m_fullCell->setGeometry(rect());
        m_fullCell->show();
        m_fullCell->raise();
    }
    if (n > 0)
        placeMenuButton();
    qDebug() << "updateForScreenCount ======================" << n << m_grid->count();
    emit updateForScreenCount(n);
}

void RyVideoLayouts::setFullItem(QString id, bool isFull)
{
    if (isFull) {
        RyVideoItem* cell = nullptr;
        {
            QMutexLocker lock(&m_mutex);
            RyAirVideoParentWidget* host = m_cells.value(id);
            if (!host)
                return;
            cell = host->child();
            host->removeChild(cell);
        }
        cell->setParent(this);
        cell->raise();
        cell->setGeometry(rect());
        cell->show();
        placeMenuButton();
        m_fullCell = cell;
        {
            QMutexLocker lock(&m_mutex);
            for (RyAirVideoParentWidget* host : qAsConst(m_cells))
                if (host->child() != cell)
                    host->child()->pauseVideo(true);
        }
        emit existsFullScreenPlayer(true);
        return;
    }
    {
        QMutexLocker lock(&m_mutex);
        RyAirVideoParentWidget* host = m_cells.value(id);
        if (host && m_fullCell && host->child() == m_fullCell)
            host->setChild(m_fullCell);
    }
    m_fullCell = nullptr;
    updateLayout();
    emit existsFullScreenPlayer(false);
}

void RyVideoLayouts::onCellDisconnect(const QPointer<RyVideoItem>& cell, const QString& id)
{
    if (cell && cell == m_fullCell) {
        emit existsFullScreenPlayer(fillCheck());
        m_fullCell = nullptr;
    }
    emit closeItem(id);
}

void RyVideoLayouts::onCellPlayMedia(RyVideoItem* cell)
{
    if (m_fullCell && cell != m_fullCell)
        cell->pauseVideo(true);
}

void RyVideoLayouts::onCloseAll()
{
    {
        QMutexLocker lock(&m_mutex);
        for (RyAirVideoParentWidget* host : qAsConst(m_cells))
            host->child()->sendStop();
    }
    emit closeAllItems();
    emit existsFullScreenPlayer(false);
    m_fullCell = nullptr;
}

bool RyVideoLayouts::fillCheck()
{
    QMutexLocker lock(&m_mutex);
    if (m_cells.size() < 2)
        return false;
    for (RyAirVideoParentWidget* host : qAsConst(m_cells))
        if (host->size() == size())
            return true;
    return false;
}

void RyVideoLayouts::placeMenuButton()
{
    m_menuButton->move(width() - m_menuButton->width() - 27, height() - 61);
    m_menuButton->raise();
    m_menuButton->show();
}

void RyVideoLayouts::openMenu()
{
    const QPoint at = mapToGlobal(QPoint(width() - m_menu->width() - 27, height() - m_menu->height() - 66));
    qDebug() << "menu——show=============" << at;
    m_menu->popup(at);
}

void RyVideoLayouts::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The wall reaches its full-screen size after it was laid out; the
    // covering cell and the menu button follow it.
    if (m_fullCell)
        m_fullCell->setGeometry(rect());
    if (m_grid->count() > 0)
        placeMenuButton();
}
