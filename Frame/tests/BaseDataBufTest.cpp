#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "base/CZDataBuf.h"

namespace {

std::string Bytes(const CZDataBuf& b) {
  return std::string(reinterpret_cast<const char*>(b.Data), static_cast<size_t>(b.Length));
}

void Fill(CZDataBuf& b, const char* text) {
  b.Length = 0;
  b.Append(text, static_cast<unsigned>(std::strlen(text)));
}

}  // namespace

TEST(BaseDataBuf, ConstructorOwnsWhenCapacityGiven) {
  CZDataBuf empty(0);
  EXPECT_FALSE(empty.Owned);
  EXPECT_EQ(empty.Data, nullptr);
  EXPECT_EQ(empty.Capacity, 0);

  CZDataBuf owning(64);
  EXPECT_TRUE(owning.Owned);
  EXPECT_NE(owning.Data, nullptr);
  EXPECT_EQ(owning.Capacity, 64);
  EXPECT_EQ(owning.Length, 0);
  owning.Free();
  EXPECT_FALSE(owning.Owned);
  EXPECT_EQ(owning.Data, nullptr);
  EXPECT_EQ(owning.Capacity, 0);
}

TEST(BaseDataBuf, AppendGrowsToExactSizeAndKeepsBytes) {
  CZDataBuf b(12);
  Fill(b, "0123456789");
  uint8_t* before = b.Data;
  b.Append("abcde", 5);
  EXPECT_EQ(b.Capacity, 15);
  EXPECT_EQ(b.Length, 15);
  EXPECT_NE(b.Data, before);
  EXPECT_EQ(Bytes(b), "0123456789abcde");

  // Fits in place: no new block.
  CZDataBuf c(8);
  Fill(c, "ab");
  uint8_t* same = c.Data;
  c.Append("cd", 2);
  EXPECT_EQ(c.Data, same);
  EXPECT_EQ(c.Capacity, 8);
  EXPECT_EQ(Bytes(c), "abcd");
}

TEST(BaseDataBuf, AppendNullOrZeroCopiesNothing) {
  CZDataBuf b(4);
  Fill(b, "ab");
  b.Append(nullptr, 10);  // growth may happen, no bytes copied
  EXPECT_EQ(b.Length, 2);
  EXPECT_GE(b.Capacity, 12);
  EXPECT_EQ(Bytes(b), "ab");
  b.Append(static_cast<const CZDataBuf*>(nullptr));
  b.Append(std::shared_ptr<CZDataBuf>());
  EXPECT_EQ(Bytes(b), "ab");
}

TEST(BaseDataBuf, AppendBufferToItself) {
  CZDataBuf b(4);
  Fill(b, "xyz");
  b.Append(&b);
  EXPECT_EQ(Bytes(b), "xyzxyz");
}

TEST(BaseDataBuf, ViewThatMustGrowBecomesOwningCopy) {
  CZDataBuf src(10);
  Fill(src, "0123456789");
  CZDataBuf view;
  view.Refer(&src, 2, 3);
  ASSERT_FALSE(view.Owned);
  view.Append("XYZ", 3);  // capacity 8 - length 3 >= 3: written in place
  EXPECT_FALSE(view.Owned);
  EXPECT_EQ(Bytes(src), "01234XYZ89");
  view.Append("0123456789", 10);
  EXPECT_TRUE(view.Owned);
  EXPECT_EQ(Bytes(view), "234XYZ0123456789");
  EXPECT_EQ(Bytes(src), "01234XYZ89");  // source untouched by the growth
}

TEST(BaseDataBuf, ReferTable) {
  CZDataBuf src(16);
  Fill(src, "abcdefghij");  // length 10, capacity 16
  struct Case {
    unsigned offset;
    unsigned n;
    bool empty;
    const char* bytes;
    int capacity;
  };
  const Case cases[] = {
      {0, 0, false, "abcdefghij", 16},
      {0, 4, false, "abcd", 16},
      {3, 0, false, "defghij", 13},
      {3, 7, false, "defghij", 13},   // n equal to the rest takes the rest
      {3, 100, false, "defghij", 13}, // n beyond the rest takes the rest
      {9, 0, false, "j", 7},
      {10, 0, true, "", 0},  // offset at the length: empty
      {11, 2, true, "", 0},
  };
  for (const auto& c : cases) {
    CZDataBuf view;
    view.Refer(&src, c.offset, c.n);
    SCOPED_TRACE(testing::Message() << "offset " << c.offset << " n " << c.n);
    EXPECT_FALSE(view.Owned);
    if (c.empty) {
      EXPECT_EQ(view.Data, nullptr);
      EXPECT_EQ(view.Length, 0);
      EXPECT_EQ(view.Capacity, 0);
    } else {
      EXPECT_EQ(view.Data, src.Data + c.offset);
      EXPECT_EQ(Bytes(view), c.bytes);
      EXPECT_EQ(view.Capacity, c.capacity);
    }
  }
  CZDataBuf none;
  none.Refer(static_cast<const CZDataBuf*>(nullptr), 0, 0);
  EXPECT_EQ(none.Data, nullptr);
  CZDataBuf emptySrc;
  none.Refer(&emptySrc, 0, 0);
  EXPECT_EQ(none.Data, nullptr);
}

TEST(BaseDataBuf, ReferReleasesOwnedMemoryFirst) {
  // An owning buffer that becomes a view must not leak nor keep ownership.
  CZDataBuf src(4);
  Fill(src, "ab");
  CZDataBuf b(32);
  b.Refer(&src, 0, 0);
  EXPECT_FALSE(b.Owned);
  EXPECT_EQ(b.Data, src.Data);
}

TEST(BaseDataBuf, CopyOfViewCopiesWholeCapacity) {
  CZDataBuf src(8);
  std::memcpy(src.Data, "ABCDEFGH", 8);
  src.Length = 8;
  CZDataBuf view;
  view.Refer(&src, 2, 2);  // "CD", capacity 6
  CZDataBuf copy;
  copy.Copy(&view);
  EXPECT_TRUE(copy.Owned);
  EXPECT_NE(copy.Data, src.Data);
  EXPECT_EQ(copy.Capacity, 6);
  EXPECT_EQ(copy.Length, 2);
  EXPECT_EQ(std::memcmp(copy.Data, "CDEFGH", 6), 0);

  CZDataBuf b(5);
  b.Copy(static_cast<const CZDataBuf*>(nullptr));
  EXPECT_EQ(b.Data, nullptr);
  EXPECT_EQ(b.Capacity, 0);
}

TEST(BaseDataBuf, CopyFromBytes) {
  CZDataBuf b;
  b.Copy("hello", 5);
  EXPECT_TRUE(b.Owned);
  EXPECT_EQ(b.Capacity, 5);
  EXPECT_EQ(Bytes(b), "hello");
  b.Copy(static_cast<const void*>(nullptr), 5);
  EXPECT_EQ(b.Data, nullptr);
  EXPECT_EQ(b.Length, 0);

  // Copying a slice of its own memory keeps the bytes.
  b.Copy("abcdef", 6);
  b.Copy(b.Data + 2, 3);
  EXPECT_EQ(Bytes(b), "cde");
}

TEST(BaseDataBuf, ReferFreeAndAddLenBuildInPlace) {
  auto buf = std::make_shared<CZDataBuf>(10);
  Fill(*buf, "HEAD");
  auto view = std::make_shared<CZDataBuf>(3);  // its own memory is released
  buf->ReferFree(view);
  EXPECT_FALSE(view->Owned);
  EXPECT_EQ(view->Data, buf->Data + 4);
  EXPECT_EQ(view->Capacity, 6);
  EXPECT_EQ(view->Length, 0);
  std::memcpy(view->Data, "body!!", 6);
  view->Length = view->Capacity;
  EXPECT_EQ(buf->AddLen(view), 6);
  EXPECT_EQ(Bytes(*buf), "HEADbody!!");
  EXPECT_EQ(buf->AddLen(std::shared_ptr<CZDataBuf>()), 0);

  // A full buffer yields a view of capacity 0.
  CZDataBuf tail;
  buf->ReferFree(&tail);
  EXPECT_EQ(tail.Capacity, 0);
  EXPECT_EQ(tail.Length, 0);

  // An empty buffer leaves the view empty.
  CZDataBuf none;
  CZDataBuf v2(4);
  none.ReferFree(&v2);
  EXPECT_EQ(v2.Data, nullptr);
  EXPECT_EQ(v2.Capacity, 0);
}

TEST(BaseDataBuf, AttachSetsFieldsWithoutRelease) {
  uint8_t local[4] = {1, 2, 3, 4};
  CZDataBuf b;
  b.Attach(local, 4, 2, false);
  EXPECT_EQ(b.Data, local);
  EXPECT_EQ(b.Capacity, 4);
  EXPECT_EQ(b.Length, 2);
  EXPECT_FALSE(b.Owned);
  b.Free();  // not owned: the stack array is not released
  EXPECT_EQ(b.Data, nullptr);
}
