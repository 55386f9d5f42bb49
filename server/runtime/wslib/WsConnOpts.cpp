#include "wslib/WsConnOpts.h"

#include <new>

WsConnOpts* WsConnOptsNew()
{
    return new (std::nothrow) WsConnOpts;
}

void WsConnOptsRef(WsConnOpts* opts)
{
    if (opts)
        opts->RefCount.fetch_add(1);
}

void WsConnOptsUnref(WsConnOpts* opts)
{
    if (!opts)
        return;
    if (opts->RefCount.fetch_sub(1) == 1)
        delete opts;
}
