#pragma once
// Codec of the KCP control packets (CKcpCmdReq, CKcpCmdRsp), one per
// process, with the sequence generator that numbers every request the
// process builds (1 .. 0xFFFFFFFE, then 1 again).
#include <cstdint>
#include <memory>
#include <mutex>

#include "base/CZDataBuf.h"
#include "base/CZSeqGen.h"
#include "net/CKcpCmdReq.h"
#include "net/CKcpCmdRsp.h"

class CKcpPkg {
public:
  virtual ~CKcpPkg();

  // The process-wide instance, created on first use.
  static CKcpPkg* GetInstance();

  // Requests {-1, GetTimeNs, next Sn, cmd, conv}, encoded into out (replaced).
  int BuildConnReq(std::shared_ptr<CZDataBuf>& out);
  int BuildDisconnReq(uint32_t conv, std::shared_ptr<CZDataBuf>& out);
  // Responses {-1, GetTimeNs, sn, cmd, conv, result}, encoded into out.
  int BuildConnRsp(uint32_t sn, uint32_t conv, uint32_t result, std::shared_ptr<CZDataBuf>& out);
  int BuildDisconnRsp(uint32_t sn, uint32_t conv, uint32_t result, std::shared_ptr<CZDataBuf>& out);

  // out becomes a new owned buffer holding the 24 (28) byte image. -1 for a
  // null record.
  int EncodeCmdReq(const std::shared_ptr<CKcpCmdReq>& req, std::shared_ptr<CZDataBuf>& out);
  int EncodeCmdRsp(const std::shared_ptr<CKcpCmdRsp>& rsp, std::shared_ptr<CZDataBuf>& out);
  // out becomes a new record read from the first 24 (28) bytes of in; -1
  // when in is shorter. Neither Mark nor Cmd is checked: the caller routed
  // the datagram by its leading word and dispatches on Cmd itself.
  int ParseCmdReq(std::shared_ptr<CKcpCmdReq>& out, const std::shared_ptr<CZDataBuf>& in);
  int ParseCmdRsp(std::shared_ptr<CKcpCmdRsp>& out, const std::shared_ptr<CZDataBuf>& in);

  // The next request sequence number (atomic; any thread).
  uint32_t NextSn();
  // The generator itself (a resumed range, tests).
  CZSeqGen& SeqGen() { return m_seqGen; }

  // Reads the leading little-endian word of a datagram: 0xFFFFFFFF marks a
  // control packet, 0 is dropped, anything else is a KCP conv. false when
  // the datagram has fewer than four bytes.
  static bool ReadLeadingWord(const CZDataBuf& datagram, uint32_t& word);

protected:
  CKcpPkg();

private:
  CZSeqGen m_seqGen;
};
