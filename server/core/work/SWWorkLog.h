#pragma once
// Pieces of the trace record the engines write for each node they route.
#include <memory>

#include "log/CDbgLog.h"
#include "net/CNetConn.h"
#include "node/CSWNode.h"

// A work trace record for the node: tag, level and work type set, no text.
std::shared_ptr<CDbgLog> NewWorkLogRec(const CSWNode& node);
// The connection's id, protocol and peer address into the record.
void SetWorkLogConn(CDbgLog& rec, CNetConn& conn);
