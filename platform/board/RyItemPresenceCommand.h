#pragma once
#include <QPointer>
#include <QUndoCommand>
#include <memory>

class RyCoreGraphicsScene;
class RyGraphicsItem;

// Undo step that puts one board item on the board or takes it off. It keeps
// its own copy of the item and watches the instance it last placed through
// a guarded pointer, so that an item removed in the meantime (a cleared
// board) leaves nothing dangling: undo and redo then act on what is there.
// It holds that instance (RyGraphicsItem::hold) for as long as it may take
// it off the board, so that the board keeps it an item.
class RyItemPresenceCommand : public QUndoCommand {
public:
    // The item is on the board already; undo takes it off.
    static RyItemPresenceCommand* addition(RyCoreGraphicsScene* scene, RyGraphicsItem* item);
    // The first redo takes the item off the board; undo brings a copy back.
    static RyItemPresenceCommand* removal(RyCoreGraphicsScene* scene, RyGraphicsItem* item);
    ~RyItemPresenceCommand() override;

    void redo() override;
    void undo() override;

private:
    RyItemPresenceCommand(RyCoreGraphicsScene* scene, RyGraphicsItem* item, bool addOnRedo);
    void place();
    void takeOff();
    void watch(RyGraphicsItem* item);

    QPointer<RyCoreGraphicsScene> m_scene;
    std::unique_ptr<RyGraphicsItem> m_copy;
    QPointer<RyGraphicsItem> m_live;
    bool m_addOnRedo;
};
