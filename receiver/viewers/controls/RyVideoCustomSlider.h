#pragma once
#include <QSlider>
#include <QString>

// The progress slider of a media cell: a click on the groove does not
// page (only a drag of the handle moves it), and the current and total
// times are drawn as small white text at the left and right.
class RyVideoCustomSlider : public QSlider {
    Q_OBJECT
public:
    explicit RyVideoCustomSlider(QWidget* parent = nullptr);

    void setTimeText(const QString& current, const QString& total);
    QString currentText() const { return m_current; }
    QString totalText() const { return m_total; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_current = QStringLiteral("00:00:00");
    QString m_total = QStringLiteral("00:00:00");
};
