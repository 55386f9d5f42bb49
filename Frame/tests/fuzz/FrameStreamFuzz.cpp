// libFuzzer target over the receiving side of the signalling protocol: the
// packet cache frames a byte stream, the codec reads each header and decodes
// each body by its command.
//
// Input: byte 0 picks how the stream is cut into reads and which decoder
// the raw input is also fed to; the rest is the byte stream.
//
// Checked besides "no crash, no leak, no hang":
//  - the same stream framed read by read and in one piece gives the same
//    packets and the same framing verdict;
//  - every delivered packet is whole (at least a header, exactly its total
//    length, never above 4096 bytes) and what stays buffered is less than
//    one maximal packet;
//  - a decoded record encodes again and that encoding decodes again.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SigDecodeTable.h"
#include "base/CZDataBuf.h"
#include "net/CNetCache.h"
#include "net/CNetConn.h"
#include "sig/CSigPkg.h"
#include "sig/PacketHeader.h"

namespace {

class Owner : public CNetCacheCb {
public:
  int OnRecvPacket(CNetPkgIdx& idx, std::shared_ptr<CNetConn>&, std::shared_ptr<CZDataBuf>& pkg) override {
    if (!pkg || pkg->Length < static_cast<int32_t>(SIG_HEAD_LEN) ||
        pkg->Length > static_cast<int32_t>(SIG_PKG_MAX_LEN) ||
        PacketHeaderTotalLen(pkg->Data) != static_cast<uint32_t>(pkg->Length)) {
      std::abort();
    }
    packets.emplace_back(reinterpret_cast<const char*>(pkg->Data), pkg->Length);

    CNetPkgIdx read;
    const uint8_t* head = nullptr;
    CZDataBufPtr body;
    if (CSigPkg::GetInstance()->ParseHead(pkg, head, body, read) != 0) std::abort();
    if (read.Command != idx.Command || read.Sequence != idx.Sequence || read.Flag != idx.Flag ||
        read.SendTime != idx.SendTime || head != pkg->Data) {
      std::abort();
    }
    if (body->Length != pkg->Length - static_cast<int32_t>(SIG_HEAD_LEN)) std::abort();
    SigDecodeAndCheck(read.Command, body);
    return 0;
  }

  void OnSendResult(CNetCacheNode*, CNetResult&) override {}

  std::vector<std::string> packets;
};

struct Run {
  std::vector<std::string> packets;
  bool framingError = false;
};

// Feeds stream to a fresh connection in reads of `step` bytes (0: one read).
Run Frame(const uint8_t* data, size_t size, size_t step) {
  Owner owner;
  CNetCacheConf conf;
  conf.BSendAck = true;
  conf.BIdleKeepalive = true;
  CNetCache cache(&owner, conf);
  auto conn = std::make_shared<CNetConn>(ENetProto_TCP);
  auto rbuf = std::make_shared<CZDataBuf>(CNetConn::kRecvBufLen);
  rbuf->Length = 0;

  Run run;
  size_t pos = 0;
  while (pos < size) {
    const size_t n = step == 0 ? size - pos : std::min(step, size - pos);
    rbuf->Append(data + pos, static_cast<unsigned>(n));
    pos += n;
    if (cache.RecvData(conn, rbuf) != 0) {
      if (rbuf->Length != 0) std::abort();  // a bad stream is dropped whole
      run.framingError = true;
      break;  // the owner closes the connection
    }
    if (rbuf->Length >= static_cast<int32_t>(SIG_PKG_MAX_LEN)) std::abort();
  }
  run.packets = std::move(owner.packets);
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) {
    return 0;
  }
  static const size_t kSteps[] = {1, 2, 3, 7, 19, 20, 21, 64, 500, 4095, 4096, 4097};
  const uint8_t sel = data[0];
  const uint8_t* stream = data + 1;
  const size_t len = size - 1;

  const Run whole = Frame(stream, len, 0);
  const Run pieces = Frame(stream, len, kSteps[sel % (sizeof(kSteps) / sizeof(kSteps[0]))]);
  if (whole.packets != pieces.packets || whole.framingError != pieces.framingError) {
    std::abort();
  }

  // The raw stream as one body for the decoder that byte 0 names.
  auto body = std::make_shared<CZDataBuf>(static_cast<int>(len));
  body->Append(stream, static_cast<unsigned>(len));
  SigDecodeAndCheck(SigBodyCommandAt(sel % SigBodyCommandCount()), body);
  return 0;
}
