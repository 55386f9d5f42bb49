// The pieces of the hub that need no services: the connection code read
// off the clock and the packing of an AirPlay picture.
#include <gtest/gtest.h>

#include <vector>

#include "ConnectionCode.h"
#include "RyAirObject.h"

namespace {

TEST(RyAirObjectCode, IsTheMinutesLastDigitTheSecondsAndTheMilliseconds)
{
    struct Case {
        QTime time;
        const char* code;
    };
    const Case cases[] = {
        {QTime(10, 37, 5, 42), "705042"},  {QTime(10, 7, 5, 42), "705042"},  {QTime(10, 0, 0, 0), "000000"},
        {QTime(0, 9, 59, 999), "959999"},  {QTime(23, 59, 1, 7), "901007"},  {QTime(12, 40, 30, 500), "030500"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(QString(c.code), ryair::connectionCodeAt(c.time)) << c.time.toString("hh:mm:ss.zzz").toStdString();
}

TEST(RyAirObjectFrame, PacksYThenUThenV)
{
    // 4 x 2: 8 bytes of y, 2 of u, 2 of v.
    const std::vector<unsigned char> y = {1, 2, 3, 4, 5, 6, 7, 8, 99};
    const std::vector<unsigned char> u = {10, 11, 98};
    const std::vector<unsigned char> v = {20, 21, 97};
    const QByteArray packed = RyAirObject::packI420(y.data(), u.data(), v.data(), 4, 2);
    EXPECT_EQ(QByteArray("\x01\x02\x03\x04\x05\x06\x07\x08\x0a\x0b\x14\x15", 12), packed);

    // Odd sizes take the integer quarter of the chroma planes.
    EXPECT_EQ(3 * 3 + 2 * 2, RyAirObject::packI420(y.data(), u.data(), v.data(), 3, 3).size());
    // Nothing to pack.
    EXPECT_TRUE(RyAirObject::packI420(nullptr, u.data(), v.data(), 4, 2).isEmpty());
    EXPECT_TRUE(RyAirObject::packI420(y.data(), u.data(), v.data(), 0, 2).isEmpty());
}

}  // namespace
