#pragma once
// The command dispatcher: reads a whole packet's command, decodes its body
// and calls the owner's slot for it. Keeps no state; any number of threads
// may use it at once.
#include <memory>

#include "base/CZDataBuf.h"
#include "server/CSPExt.h"
#include "server/CSPkgProcCb.h"

class CSPkgProc {
public:
    explicit CSPkgProc(CSPkgProcCb* cb);
    virtual ~CSPkgProc() = default;

    // 0 when the packet was decoded and its slot returned a non-negative
    // value; -1 for a short packet, a command without a slot (answers,
    // acknowledgements, keepalives, unknown values), an empty or undecodable
    // body, no owner or a failed slot. Nothing is logged.
    int ProcessPacket(CSPExtPtr& src, std::shared_ptr<CZDataBuf>& pkg);

private:
    CSPkgProcCb* m_cb;
};
