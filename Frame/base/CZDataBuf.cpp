#include "base/CZDataBuf.h"

#include <cstring>

CZDataBuf::CZDataBuf(int capacity) : Capacity(capacity) {
  if (capacity != 0) {
    Data = new uint8_t[static_cast<size_t>(capacity)];
    Owned = true;
  }
}

CZDataBuf::~CZDataBuf() { Free(); }

void CZDataBuf::Free() {
  if (Owned) {
    delete[] Data;
  }
  Owned = false;
  Data = nullptr;
  Capacity = 0;
  Length = 0;
}

void CZDataBuf::Append(const void* src, unsigned n) {
  const int64_t freeBytes = static_cast<int64_t>(Capacity) - Length;
  if (freeBytes < static_cast<int64_t>(n)) {
    const size_t newCap = static_cast<size_t>(Length) + n;
    uint8_t* block = new uint8_t[newCap];
    if (Data != nullptr && Length > 0) {
      std::memcpy(block, Data, static_cast<size_t>(Length));
    }
    if (Owned) {
      delete[] Data;
    }
    Data = block;
    Owned = true;
    Capacity = static_cast<int32_t>(newCap);
  }
  if (src == nullptr || n == 0) {
    return;
  }
  std::memcpy(Data + Length, src, n);
  Length += static_cast<int32_t>(n);
}

void CZDataBuf::Append(const CZDataBuf* other) {
  if (other == nullptr) {
    return;
  }
  if (other == this) {
    // Appending a buffer to itself: copy first, the growth may move it.
    if (Length <= 0) {
      return;
    }
    CZDataBuf tmp;
    tmp.Copy(Data, Length);
    Append(tmp.Data, static_cast<unsigned>(tmp.Length));
    return;
  }
  Append(other->Data, other->Length > 0 ? static_cast<unsigned>(other->Length) : 0u);
}

void CZDataBuf::Append(const std::shared_ptr<CZDataBuf>& other) { Append(other.get()); }

void CZDataBuf::Copy(const CZDataBuf* other) {
  if (other == this) {
    return;  // copying a buffer onto itself leaves it as it is
  }
  Free();
  if (other == nullptr || other->Data == nullptr) {
    return;
  }
  const int32_t cap = other->Capacity > 0 ? other->Capacity : 0;
  Data = new uint8_t[static_cast<size_t>(cap)];
  Owned = true;
  Capacity = cap;
  if (cap > 0) {
    std::memcpy(Data, other->Data, static_cast<size_t>(cap));
  }
  Length = other->Length;
}

void CZDataBuf::Copy(const std::shared_ptr<CZDataBuf>& other) { Copy(other.get()); }

void CZDataBuf::Copy(const void* src, int n) {
  const auto at = reinterpret_cast<uintptr_t>(src);
  const auto lo = reinterpret_cast<uintptr_t>(Data);
  if (src != nullptr && Data != nullptr && at >= lo && at < lo + static_cast<uintptr_t>(Capacity)) {
    // Source inside our own block: keep it alive until copied.
    CZDataBuf tmp;
    tmp.Copy(src, n);
    Free();
    Attach(tmp.Data, tmp.Capacity, tmp.Length, tmp.Owned);
    tmp.Attach(nullptr, 0, 0, false);
    return;
  }
  Free();
  if (src == nullptr || n < 0) {
    return;
  }
  Data = new uint8_t[static_cast<size_t>(n)];
  Owned = true;
  Capacity = n;
  Length = n;
  if (n > 0) {
    std::memcpy(Data, src, static_cast<size_t>(n));
  }
}

void CZDataBuf::Refer(const CZDataBuf* src, unsigned offset, unsigned n) {
  if (src == this) {
    // A view of itself would borrow memory it is about to release.
    Free();
    return;
  }
  Free();
  if (src == nullptr || src->Data == nullptr || src->Length <= 0 ||
      offset >= static_cast<unsigned>(src->Length)) {
    return;
  }
  const unsigned rest = static_cast<unsigned>(src->Length) - offset;
  Data = src->Data + offset;
  Capacity = src->Capacity - static_cast<int32_t>(offset);
  Length = static_cast<int32_t>((n > 0 && n < rest) ? n : rest);
  Owned = false;
}

void CZDataBuf::Refer(const std::shared_ptr<CZDataBuf>& src, unsigned offset, unsigned n) {
  Refer(src.get(), offset, n);
}

void CZDataBuf::Attach(void* data, int capacity, int length, bool owned) {
  Data = static_cast<uint8_t*>(data);
  Capacity = capacity;
  Length = length;
  Owned = owned;
}

void CZDataBuf::ReferFree(CZDataBuf* view) {
  if (view == nullptr || view == this) {
    return;
  }
  view->Free();
  if (Data != nullptr) {
    view->Data = Data + Length;
    view->Capacity = Capacity - Length;
    view->Length = 0;
    view->Owned = false;
  }
}

void CZDataBuf::ReferFree(const std::shared_ptr<CZDataBuf>& view) { ReferFree(view.get()); }

int CZDataBuf::AddLen(const CZDataBuf* view) {
  if (view == nullptr) {
    return 0;
  }
  Length += view->Length;
  return view->Length;
}

int CZDataBuf::AddLen(const std::shared_ptr<CZDataBuf>& view) { return AddLen(view.get()); }
