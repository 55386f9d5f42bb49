#pragma once
#include <QColor>
#include <QGraphicsView>

class RyGraphicsScene;

// A board: a view that owns its scene and maps scene units one to one on
// its pixels, with the top-left corner at (0, 0). A colour of its own can
// be painted behind the scene (a translucent board shows what lies under
// it where the colour is transparent).
class RyGraphicsView : public QGraphicsView {
    Q_OBJECT
public:
    // Which input draws on the board: mouse, touch or stylus, or both.
    enum Stylus { StylusNone = 0, StylusMouse = 1, StylusTouch = 2, StylusAll = 3 };

    explicit RyGraphicsView(QWidget* parent = nullptr);
    ~RyGraphicsView() override;

    RyGraphicsScene* ryScene() const { return m_scene; }

    void setStylus(int mode);
    int stylus() const { return m_stylus; }

    void setBackColor(const QColor& color);
    QColor getBackColor() const { return m_backColor; }
    void setIsBackColor(bool on);
    bool isBackColor() const { return m_isBackColor; }

protected:
    void drawBackground(QPainter* painter, const QRectF& rect) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    bool accepts(const QMouseEvent* event) const;
    void fitSceneToView();

    RyGraphicsScene* m_scene;
    int m_stylus = StylusAll;
    QColor m_backColor = QColor(0, 0, 0, 0);
    bool m_isBackColor = false;
};
