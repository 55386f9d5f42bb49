#pragma once

#include <memory>

#include "base/CZDataBuf.h"
#include "net/CNetConn.h"
#include "proc/CSPkgProcCb.h"

// The client dispatcher: picks a decoder by the packet's command, decodes
// the body and hands the record to one slot of its callback.
class CSPkgProc {
public:
  explicit CSPkgProc(CSPkgProcCb* cb) : m_cb(cb) {}
  virtual ~CSPkgProc() = default;

  // 0 handled; -1 for an unknown command, a short or undecodable packet, no
  // callback, or a record the callback refused.
  int Process(std::shared_ptr<CNetConn>& conn, std::shared_ptr<CZDataBuf>& pkg);

private:
  CSPkgProcCb* m_cb;
};
