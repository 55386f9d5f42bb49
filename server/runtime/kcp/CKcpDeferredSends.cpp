#include "kcp/CKcpDeferredSends.h"

#include <cstring>

#include "kcp/CKcpConn.h"

CKcpDeferredSends::Queue& CKcpDeferredSends::Thread() {
  thread_local Queue q;
  return q;
}

CKcpDeferredSends::Scope::Scope() { ++Thread().depth; }

CKcpDeferredSends::Scope::~Scope() {
  Queue& q = Thread();
  if (--q.depth == 0 && !q.entries.empty()) SendAll(q);
}

bool CKcpDeferredSends::Deferring() { return Thread().depth > 0; }

void CKcpDeferredSends::Add(CKcpConn* conn, const char* data, int len) {
  if (conn == nullptr || data == nullptr || len <= 0) return;
  Queue& q = Thread();
  const size_t at = q.bytes.size();
  q.bytes.resize(at + static_cast<size_t>(len));
  std::memcpy(q.bytes.data() + at, data, static_cast<size_t>(len));
  q.entries.push_back(Entry{conn, at, len});
}

void CKcpDeferredSends::SendAll(Queue& q) {
  // No Scope is open now: should a send cause output, it leaves at once
  // and is not queued behind the loop.
  for (size_t i = 0; i < q.entries.size(); ++i) {
    const Entry e = q.entries[i];
    e.conn->SendEmitted(q.bytes.data() + e.at, e.len);
  }
  q.entries.clear();
  q.bytes.clear();
}
