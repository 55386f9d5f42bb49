#pragma once
#include <QRect>
#include <QStyledItemDelegate>

// Paints one received-files row (check mark, type icon or picture, name,
// size, open and delete icons) and turns mouse events on it into the
// signals below. Rows are 708 x 50; all areas are relative to the row.
class RyAirFileListDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    explicit RyAirFileListDelegate(QObject* parent = nullptr);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;

    static QRect checkRect() { return QRect(10, 19, 10, 10); }
    static QRect iconRect() { return QRect(30, 10, 22, 27); }
    // Where a picture row draws its picture, beside the name moved to x 99.
    static QRect pictureRect() { return QRect(28, 6, 65, 35); }
    static QRect openRect() { return QRect(635, 16, 16, 16); }
    static QRect deleteRect() { return QRect(677, 16, 17, 17); }
    // The name area that opens the file, for documents and pictures alike.
    static QRect nameHitRect() { return QRect(59, 13, 100, 20); }

    // Names longer than ten characters are cut to ten and "...".
    static QString elidedName(const QString& name);

signals:
    void clickedCheck(int row);
    void openItem(int row);
    void delItem(int row);
};
