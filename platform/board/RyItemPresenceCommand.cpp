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
    , m_addOnRedo(addOnRedo)
{
    setText(addOnRedo ? QStringLiteral("add item") : QStringLiteral("remove item"));
    watch(item);
}

RyItemPresenceCommand::~RyItemPresenceCommand()
{
    watch(nullptr);
}

void RyItemPresenceCommand::watch(RyGraphicsItem* item)
{
    if (m_live)
        m_live->release();
    m_live = item;
    if (m_live)
        m_live->hold();
}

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
    watch(item);
}

void RyItemPresenceCommand::takeOff()
{
    RyGraphicsItem* live = m_live.data();
    watch(nullptr);
    delete live;
}
