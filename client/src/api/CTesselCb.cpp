#include "CTesselCb.h"

CTesselCb::CTesselCb() = default;
CTesselCb::CTesselCb(const CTesselCb&) {}
CTesselCb& CTesselCb::operator=(const CTesselCb&) { return *this; }
CTesselCb::~CTesselCb() = default;
