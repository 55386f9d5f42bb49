#include "net/NetSeqGen.h"

namespace {

CZSeqGen* MakeWireGen() {
  // Lives until the process ends; never destroyed so that threads still
  // drawing during exit are safe.
  auto* gen = new CZSeqGen();
  gen->SetRule(MakeWireSeqRule());
  return gen;
}

}  // namespace

CZSeqGen* GetPkgSeqGen() {
  static CZSeqGen* gen = MakeWireGen();  // thread-safe one-time creation
  return gen;
}

CZSeqGen* GetConnIdGen() {
  static CZSeqGen* gen = MakeWireGen();
  return gen;
}
