#include <new>

#include "Tessel.h"
#include "core/CTesselImp.h"

extern "C" {

void TesselCreate(CTessel*& out) {
  TesselDestroy(out);
  out = new (std::nothrow) CTesselImp();
}

void TesselCreateSP(std::shared_ptr<CTessel>& out) {
  CTessel* client = new (std::nothrow) CTesselImp();
  if (client == nullptr) {
    out.reset();
    return;
  }
  try {
    out = std::shared_ptr<CTessel>(client);
  } catch (...) {
    delete client;
    out.reset();
  }
}

void TesselDestroy(CTessel*& client) {
  if (client != nullptr) {
    delete client;
    client = nullptr;
  }
}

void TesselDestroySP(std::shared_ptr<CTessel>& client) { client.reset(); }

}  // extern "C"
