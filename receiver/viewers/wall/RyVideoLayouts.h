#pragma once
#include "RyMediaSources.h"

#include <QByteArray>
#include <QMap>
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QWidget>

class QGridLayout;
class QMenu;
class QPushButton;
class RyAirVideoModel;
class RyAirVideoParentWidget;
class RyCellClock;
class RyVideoItem;

// The video wall: a window, full screen while it holds a cell, with one
// cell per entry of the wall model in a grid. Frames, files to play, media
// controls and status queries are routed to the cell of an entry id under
// the wall's mutex; frames arrive on the decoding thread.
class RyVideoLayouts : public QWidget {
    Q_OBJECT
public:
    // clock: where the cells' timers come from (real time when null).
    explicit RyVideoLayouts(QWidget* parent = nullptr, RyCellClock* clock = nullptr);
    ~RyVideoLayouts() override;

    void setModel(RyAirVideoModel* model);
    // The cell's status JSON; empty when the id has no cell.
    QByteArray mediaStatus(const QString& userId);
    void updateLayout();
    void setFullItem(QString id, bool isFull);
    // Which media the cells may play (the receiver's defaults otherwise).
    void setMediaSources(const RyMediaSources& sources);

    // What the window shows now (GUI thread).
    int cellCount() const;
    RyVideoItem* cellOf(const QString& id) const;
    RyVideoItem* fullScreenCell() const { return m_fullCell; }
    int columnCount() const { return m_columns; }
    QGridLayout* grid() const { return m_grid; }
    QPushButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }

    static int columnsFor(int cells);

signals:
    void closeAllItems();
    void closeItem(QString id);
    void sendMediaData(QString userId, QByteArray data);
    void stopMedia(QString userId, QByteArray data);
    void existsFullScreenPlayer(bool exists);
    void updateForScreenCount(int count);

public slots:
    // Any thread; the frame's bytes go on to the cell without a copy.
    void setYuvData(QString userId, QByteArray data, int width, int height);
    void playVideo(QString userId, QString videoPath);
    void mediaChanged(QString userId, QByteArray data);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void onRowsInserted(const QModelIndex& parent, int first, int last);
    void onRowsAboutToBeRemoved(const QModelIndex& parent, int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);
    void onCellDisconnect(const QPointer<RyVideoItem>& cell, const QString& id);
    void onCellPlayMedia(RyVideoItem* cell);
    void onCloseAll();
    bool fillCheck();
    void placeMenuButton();
    void openMenu();
    RyVideoItem* lockedCell(const QString& id) const; // m_mutex held

    RyAirVideoModel* m_model = nullptr;
    mutable QMutex m_mutex; // guards m_cells
    QMap<QString, RyAirVideoParentWidget*> m_cells;
    const bool m_showFullButton = true;
    QPushButton* m_menuButton = nullptr;
    QMenu* m_menu = nullptr;
    QGridLayout* m_grid = nullptr;
    RyVideoItem* m_fullCell = nullptr;
    RyCellClock* m_clock = nullptr;
    RyMediaSources m_sources = RyMediaSources::defaults();
    int m_columns = 1;
};
