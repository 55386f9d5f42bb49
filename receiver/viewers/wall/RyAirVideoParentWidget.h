#pragma once
#include <QWidget>

class QVBoxLayout;
class RyVideoItem;

// The host of one cell in a grid position. It remembers its cell even
// while the cell is taken out to cover the whole wall.
class RyAirVideoParentWidget : public QWidget {
    Q_OBJECT
public:
    explicit RyAirVideoParentWidget(QWidget* parent = nullptr);

    void setChild(RyVideoItem* cell);
    void removeChild(RyVideoItem* cell);
    RyVideoItem* child() const { return m_child; }

private:
    QVBoxLayout* m_layout;
    RyVideoItem* m_child = nullptr;
};
