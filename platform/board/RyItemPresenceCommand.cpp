#include "RyItemPresenceCommand.h"

#include "RyCoreGraphicsScene.h"
#include "RyGraphicsItem.h"

RyItemPresenceCommand* RyItemPresenceCommand::addition(RyCoreGraphicsScene* scene, RyGraphicsItem* item)
{
    return new RyItemPresenceCommand(scene, item, true);
}

RyItemPresenceCommand* RyItemPresenceCommand::removal(RyCoreGraphicsScene* scene, RyGraphicsItem* item)
{
    return new RyItemPresenceCommand(scene, item, false);
}

RyItemPresenceCommand::RyItemPresenceCommand(RyCoreGraphicsScene* scene, RyGraphicsItem* item, bool addOnRedo)
    : m_scene(scene)
    , m_copy(item->cloneItem())
    , m_live(item)
    , m_addOnRedo(addOnRedo)
{
    setText(addOnRedo ? QStringLiteral("add item") : QStringLiteral("remove item"));
}

RyItemPresenceCommand::~RyItemPresenceCommand() = default;

void RyItemPresenceCommand::redo()
{
    if (m_addOnRedo)
        place();
    else
        takeOff();
}

void RyItemPresenceCommand::undo()
{
    if (m_addOnRedo)
        takeOff();
    else
        place();
}

void RyItemPresenceCommand::place()
{
    if (!m_scene || (m_live && m_live->scene() == m_scene))
        return;
    RyGraphicsItem* item = m_copy->cloneItem();
    m_scene->addItem(item);
    m_live = item;
}

void RyItemPresenceCommand::takeOff()
{
    if (m_live)
        delete m_live.data();
    m_live = nullptr;
}
