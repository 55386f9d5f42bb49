#pragma once

#include <cstdint>
#include <vector>

// Cuts WebSocket frames out of the bytes read from a plain (ws) connection,
// so that one read takes every frame that has arrived instead of a header
// read and a payload read per frame. A masked frame is unmasked in place.
class CWsFrameReader {
public:
  struct Frame {
    int Flags = 0;         // the first header byte: FIN, RSV and opcode bits
    char* Data = nullptr;  // payload, valid until the next Space or Next
    int Length = 0;
  };

  // maxPayload: the largest payload taken; a larger frame is invalid.
  explicit CWsFrameReader(int maxPayload);

  // Where the next read goes and how many bytes fit there (at least one
  // whole frame of maxPayload in all).
  char* Space(int& room);
  // n bytes were read into the space.
  void Commit(int n);
  // 1: out holds the next complete frame; 0: more bytes are needed; -1: a
  // frame's length is above maxPayload (the stream cannot be read on).
  int Next(Frame& out);
  // Bytes held that belong to no complete frame yet.
  int Pending() const { return m_tail - m_head; }
  void Reset();

private:
  const int m_maxPayload;
  std::vector<char> m_buf;
  int m_head = 0;  // first byte not taken
  int m_tail = 0;  // one past the last byte read
};
