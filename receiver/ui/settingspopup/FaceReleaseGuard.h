#pragma once
#include <QElapsedTimer>
#include <QObject>

class QWidget;

// Keeps a drop-down list open that a press on its face has just opened.
// The list's popup window takes the pointer as it opens, so the release of
// that same press reaches the popup, outside its entries, and would close
// the list again at once. Armed by the press on the face, the guard drops
// that one release when it comes within a double-click interval, as Qt
// does for a press on the list's arrow; a later release, or one after a
// further press, reaches the list as usual.
class FaceReleaseGuard : public QObject {
    Q_OBJECT
public:
    FaceReleaseGuard(QWidget* popup, QObject* parent);

public slots:
    void arm();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_popup;
    QElapsedTimer m_armed;
};
