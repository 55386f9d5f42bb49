#pragma once
#include <QByteArray>
#include <QJsonObject>
#include <QObject>
#include <QUuid>

#include <memory>

class Compositor;
class RyBoardInbox;
class RyBoardShape;
class RyGraphicsView;
class RyPenCore;
class RyRemoteAdaptor;
class RyRemoteCore;

// The whiteboard overlay: a transparent, always-on-top board over the
// primary screen that replays the drawing of the sender that views and
// steers this screen. Hidden until that sender starts desktop mode.
class RyBrushObject : public QObject {
    Q_OBJECT
public:
    explicit RyBrushObject(QObject* parent = nullptr);
    ~RyBrushObject() override;

    // Shows the board full screen. Where no compositing manager runs, the
    // window is shaped to what the board draws, so that the rest of the
    // screen stays visible.
    void showBoard();
    // Hides the board and leaves it empty, with an empty undo stack and a
    // transparent background.
    void hideBoard();

    RyGraphicsView* boardView() const { return m_view; }
    RyRemoteAdaptor* remoteAdaptor() const { return m_adaptor; }
    RyBoardShape* boardShape() const { return m_shape; }
    RyBoardInbox* inbox() const { return m_inbox; }

signals:
    // A batch of the local board's changes.
    void sendData(QByteArray data);

public slots:
    // Applies one serialised Actions batch; dropped while the board is hidden.
    // Batches go through the inbox (RyBoardInbox): during a burst they are
    // applied in slices, in the order they came.
    void receiveData(QByteArray data);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void wipe();
    void applyBatch(const QByteArray& data);
    void forwardPenData(QUuid uuid, int kind, QJsonObject json);

    RyGraphicsView* m_view = nullptr;
    RyPenCore* m_penCore = nullptr;
    RyRemoteCore* m_remoteCore = nullptr;
    RyRemoteAdaptor* m_adaptor = nullptr;
    RyBoardShape* m_shape = nullptr;
    RyBoardInbox* m_inbox = nullptr;
    std::unique_ptr<Compositor> m_compositor;
};
