#pragma once
#include <QLayout>
#include <QObject>
#include <QPointer>

class QAbstractButton;
class QWidget;

// Makes a whole row of a form open what its button opens: a left press and
// release within the row's area (its words, the gap between them and the
// button, its margins), on the widget that holds the row's layout or on a
// plain widget of the row, click the button. The button itself takes its
// own clicks as before.
class RowClick : public QObject {
    Q_OBJECT
public:
    // row: the layout of the row inside host; button: what a click opens.
    RowClick(QWidget* host, QLayout* row, QAbstractButton* button);

    // Also take clicks that land on this widget of the row (a label).
    void watch(QWidget* widget);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool inRow(QObject* watched, const QPoint& pos) const;

    QWidget* m_host;
    QPointer<QLayout> m_row;
    QAbstractButton* m_button;
    bool m_pressed = false;
};
