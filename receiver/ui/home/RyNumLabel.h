#pragma once
#include <QLabel>

// One digit badge of the connection code: a red character on a white
// rounded 70x107 box.
class RyNumLabel : public QLabel {
    Q_OBJECT
public:
    explicit RyNumLabel(QWidget* parent = nullptr);

    void setNum(const QString& character);
    QString num() const { return m_num; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_num;
};
