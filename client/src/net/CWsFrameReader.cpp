#include "net/CWsFrameReader.h"

#include <cstring>

namespace {

constexpr int kMaxHeader = 14;  // 2 + 8 length bytes + 4 mask bytes

}  // namespace

CWsFrameReader::CWsFrameReader(int maxPayload)
    : m_maxPayload(maxPayload), m_buf(static_cast<size_t>(maxPayload) + kMaxHeader + 65536) {}

void CWsFrameReader::Reset() { m_head = m_tail = 0; }

char* CWsFrameReader::Space(int& room) {
  if (m_head == m_tail) {
    m_head = m_tail = 0;
  } else if (static_cast<int>(m_buf.size()) - m_tail < m_maxPayload + kMaxHeader) {
    // Too little room behind for a whole frame: the unread bytes go to the front.
    std::memmove(m_buf.data(), m_buf.data() + m_head, static_cast<size_t>(m_tail - m_head));
    m_tail -= m_head;
    m_head = 0;
  }
  room = static_cast<int>(m_buf.size()) - m_tail;
  return m_buf.data() + m_tail;
}

void CWsFrameReader::Commit(int n) {
  if (n > 0) {
    m_tail += n;
  }
}

int CWsFrameReader::Next(Frame& out) {
  const int have = m_tail - m_head;
  if (have < 2) {
    return 0;
  }
  auto* p = reinterpret_cast<unsigned char*>(m_buf.data() + m_head);
  const bool masked = (p[1] & 0x80) != 0;
  uint64_t length = p[1] & 0x7F;
  int header = 2;
  if (length == 126) {
    header = 4;
    if (have < header) {
      return 0;
    }
    length = (static_cast<uint64_t>(p[2]) << 8) | p[3];
  } else if (length == 127) {
    header = 10;
    if (have < header) {
      return 0;
    }
    length = 0;
    for (int i = 2; i < 10; ++i) {
      length = (length << 8) | p[i];
    }
  }
  if (length > static_cast<uint64_t>(m_maxPayload)) {
    return -1;
  }
  const int maskAt = header;
  if (masked) {
    header += 4;
  }
  const int total = header + static_cast<int>(length);
  if (have < total) {
    return 0;
  }
  char* payload = m_buf.data() + m_head + header;
  if (masked) {
    const unsigned char* key = p + maskAt;
    for (int i = 0; i < static_cast<int>(length); ++i) {
      payload[i] = static_cast<char>(payload[i] ^ key[i & 3]);
    }
  }
  out.Flags = p[0];
  out.Data = payload;
  out.Length = static_cast<int>(length);
  m_head += total;
  return 1;
}
