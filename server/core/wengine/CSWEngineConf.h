#pragma once
// Options of the work engine.
#include "gengine/CSGEngineConf.h"
#include "uengine/CSUEngineConf.h"

struct CSWEngineConf
{
    CSUEngineConf UserConf;
    CSGEngineConf GroupConf;
};
