#include "CTessel.h"

CTessel::CTessel() = default;
CTessel::CTessel(const CTessel&) {}
CTessel& CTessel::operator=(const CTessel&) { return *this; }
CTessel::~CTessel() = default;
