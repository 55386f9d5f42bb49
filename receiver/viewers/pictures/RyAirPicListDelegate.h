#pragma once
#include <QCache>
#include <QImage>
#include <QRect>
#include <QString>
#include <QStyledItemDelegate>

// Paints one 130 x 130 picture cell (grey ground, thumbnail, check mark and
// the sender's name on a dark band) and toggles the check on a tap; a press
// that moved (the list was scrolled) is no tap.
class RyAirPicListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RyAirPicListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static QRect cellRect() { return QRect(0, 0, 130, 130); }
    static QRect checkRect() { return QRect(116, 4, 10, 10); }
    static QRect pictureRect() { return QRect(29, 0, 73, 130); }
    static QRect nameRect() { return QRect(0, 105, 130, 25); }
    // The room the name keeps clear on each side of the band.
    static constexpr int kNameMargin = 4;

signals:
    void clickedCheck(int row);

private:
    // The picture of a cell as it is drawn, from its file.
    QImage pictureOf(const QString& path) const;

    bool m_moved = false;
    // Drawn pictures by file, time and size; the cost in KiB.
    mutable QCache<QString, QImage> m_drawn{16 * 1024};
};
