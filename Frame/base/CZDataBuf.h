#pragma once

#include <cstdint>
#include <memory>

// A byte buffer that either owns its memory or borrows a slice of another
// buffer. The four fields are public: the codec and the framing code set a
// borrowed view's length themselves. A view must not outlive the buffer it
// borrows from; nothing here checks that. Not synchronised.
class CZDataBuf {
public:
  explicit CZDataBuf(int capacity = 0);
  ~CZDataBuf();

  CZDataBuf(const CZDataBuf&) = delete;
  CZDataBuf& operator=(const CZDataBuf&) = delete;

  // Releases owned memory; afterwards the buffer is empty.
  void Free();

  // Copies n bytes behind the bytes in use, growing to exactly
  // Length + n when the free tail is too small (a view becomes owning).
  void Append(const void* src, unsigned n);
  void Append(const CZDataBuf* other);
  void Append(const std::shared_ptr<CZDataBuf>& other);

  // Becomes an owning copy: of other's whole capacity (Length kept), or of
  // n bytes from src.
  void Copy(const CZDataBuf* other);
  void Copy(const std::shared_ptr<CZDataBuf>& other);
  void Copy(const void* src, int n);

  // Becomes a borrowed view of src from offset on: n bytes when
  // 0 < n < rest, else the whole rest. Empty when offset >= src's length.
  void Refer(const CZDataBuf* src, unsigned offset, unsigned n);
  void Refer(const std::shared_ptr<CZDataBuf>& src, unsigned offset, unsigned n);

  // Sets the four fields without releasing what the buffer held.
  void Attach(void* data, int capacity, int length, bool owned);

  // Frees view and makes it borrow this buffer's free tail (length 0).
  void ReferFree(CZDataBuf* view);
  void ReferFree(const std::shared_ptr<CZDataBuf>& view);

  // Adds view's length to this buffer's length; returns the amount added.
  int AddLen(const CZDataBuf* view);
  int AddLen(const std::shared_ptr<CZDataBuf>& view);

  bool Owned = false;
  uint8_t* Data = nullptr;
  int32_t Capacity = 0;
  int32_t Length = 0;
};

using CZDataBufPtr = std::shared_ptr<CZDataBuf>;
