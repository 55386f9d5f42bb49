#pragma once
// A data buffer holding the bytes of a string, with one byte to spare.
#include <memory>
#include <string>

#include "base/CZDataBuf.h"

inline CZDataBufPtr Buf(const std::string& s)
{
    auto b = std::make_shared<CZDataBuf>(static_cast<int>(s.size()) + 1);
    b->Append(s.data(), static_cast<unsigned>(s.size()));
    return b;
}
