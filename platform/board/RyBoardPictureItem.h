#pragma once
#include <QGraphicsObject>
#include <QImage>

class RyGraphicsItem;

// What a board keeps of items that no longer need to stand on their own:
// one picture the size of the board, under every item, into which such
// items are painted before they go. What it holds does not grow with the
// items painted into it.
class RyBoardPictureItem : public QGraphicsObject {
    Q_OBJECT
public:
    // A picture of size (scene units from the scene's origin), transparent.
    explicit RyBoardPictureItem(const QSize& size);

    // Paints item into the picture where the scene shows it. Parts beyond
    // the picture are lost.
    void paintIn(RyGraphicsItem* item);
    const QImage& picture() const { return m_picture; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QImage m_picture;
};
