#pragma once
#include <QUuid>

// Every item of a board carries a stable identity, so that a change made on
// one board can name the same item on another.
class RyItem {
public:
    virtual ~RyItem() = default;
    virtual QUuid itemUuid() const = 0;
};
