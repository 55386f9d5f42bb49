#pragma once
#include <QLabel>

// A bold label that can carry a small red dot, the about page's mark of an
// available update.
class RySettingUpdateLabel : public QLabel {
    Q_OBJECT
public:
    explicit RySettingUpdateLabel(QWidget* parent = nullptr);

    // Whether the dot is painted; the caller repaints.
    void setShowDot(bool show) { m_showDot = show; }
    bool showDot() const { return m_showDot; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_showDot = false;
};
