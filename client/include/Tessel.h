#pragma once

#include <memory>

#include "CLoginInfo.h"
#include "CTessel.h"
#include "CTesselCb.h"
#include "CTesselConf.h"
#include "TesselExport.h"

// Unmangled entry points.
extern "C" {
// Destroys a client that out already holds, then stores a new one (null when
// it cannot be allocated).
TESSEL_EXPORT void TesselCreate(CTessel*& out);
// Replaces out by a shared pointer owning a new client.
TESSEL_EXPORT void TesselCreateSP(std::shared_ptr<CTessel>& out);
// Deletes the client (when set) and nulls the pointer.
TESSEL_EXPORT void TesselDestroy(CTessel*& client);
// Resets the pointer; the client goes with its last reference.
TESSEL_EXPORT void TesselDestroySP(std::shared_ptr<CTessel>& client);
}
