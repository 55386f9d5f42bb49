// The hand-over of decoded pictures: each picture is copied once into a
// buffer that receivers of yuvData may keep, and a kept buffer is never
// written again while anybody holds it.
#include "H264Decoder.h"
#include "H264Encoder.h"
#include "MediaTestUtil.h"
#include "PictureBufferPool.h"
#include "RenderCallback.h"
#include "Visorra.h"

#include <gtest/gtest.h>

#include <QByteArray>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using namespace mediatest;

namespace {

QByteArray written(PictureBufferPool& pool, int size, char fill)
{
    QByteArray b = pool.take(size);
    // Shared, it would be copied on the first write: the very copy the pool saves.
    EXPECT_TRUE(b.isDetached()) << "take() gave out a buffer somebody still holds";
    std::memset(b.data(), fill, size_t(size));
    pool.keep(b);
    return b;
}

TEST(PictureBufferPool, ReusesABufferOnlyOnceEveryReceiverLetGo)
{
    PictureBufferPool pool(4);
    QByteArray first = written(pool, 1000, 'a');
    const char* firstBytes = first.constData();

    // Still held: the next picture must go elsewhere, and the held one keeps its bytes.
    QByteArray second = written(pool, 1000, 'b');
    EXPECT_NE(firstBytes, second.constData());
    EXPECT_EQ(QByteArray(1000, 'a'), first);

    // Let go: its memory is written again, without a new allocation.
    first = QByteArray();
    const size_t made = pool.allocations();
    QByteArray third = written(pool, 1000, 'c');
    EXPECT_EQ(firstBytes, third.constData());
    EXPECT_EQ(made, pool.allocations());
    EXPECT_EQ(QByteArray(1000, 'b'), second);
}

TEST(PictureBufferPool, SizeChangesAndLongHoldsNeverTouchHeldPictures)
{
    struct Case {
        const char* what;
        int sizes[6];
    };
    const Case cases[] = {
        {"same size throughout", {64, 64, 64, 64, 64, 64}},
        {"size changes and back", {64, 96, 96, 64, 96, 64}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PictureBufferPool pool(2); // fewer kept than held below
        std::vector<QByteArray> held;
        for (int i = 0; i < 6; ++i)
            held.push_back(written(pool, c.sizes[i], char('a' + i)));
        EXPECT_LE(pool.held(), 2u);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(QByteArray(c.sizes[i], char('a' + i)), held[size_t(i)]) << "picture " << i;
        // Released on another thread, as the wall does on its GUI thread.
        std::thread([&] { held.clear(); }).join();
        const QByteArray again = written(pool, 64, 'z');
        EXPECT_EQ(QByteArray(64, 'z'), again);
    }
}

// Pictures of a decoder, copied, as the reference for what yuvData must carry.
class Reference : public RenderCallback {
public:
    std::vector<QByteArray> pictures;
    int onDecoderOpened() override { return 0; }
    int onDecoderClosed() override { return 0; }
    int onYuvFrame(const unsigned char* y, const unsigned char* u, const unsigned char* v, int w, int h) override
    {
        const int ys = w * h;
        QByteArray p;
        p.append(reinterpret_cast<const char*>(y), ys);
        p.append(reinterpret_cast<const char*>(u), ys / 4);
        p.append(reinterpret_cast<const char*>(v), ys / 4);
        pictures.push_back(p);
        return 0;
    }
};

std::vector<std::vector<unsigned char>> encodeUnits(int w, int h, int count)
{
    std::vector<std::vector<unsigned char>> units;
    H264Encoder& enc = H264Encoder::instance();
    if (!enc.init(w, h, 1000000, 30, 60))
        return units;
    std::vector<unsigned char> out(512000);
    for (int n = 0; n < count; ++n) {
        const std::vector<uint8_t> picture = makeI420(w, h, n);
        const int size = enc.encode(picture.data(), w, h, out.data(), int(out.size()));
        if (size > 0)
            units.emplace_back(out.begin(), out.begin() + size);
    }
    enc.close();
    return units;
}

TEST(Visorra, KeptPicturesStayIntactAndReleasedOnesAreWrittenAgain)
{
    const int w = 320, h = 240, count = 40;
    const auto units = encodeUnits(w, h, count);
    ASSERT_EQ(size_t(count), units.size());
    Reference ref;
    {
        H264Decoder d;
        ASSERT_EQ(0, d.init(&ref));
        for (const auto& u : units)
            d.decode(u.data(), int(u.size()));
    }
    ASSERT_EQ(size_t(count), ref.pictures.size());

    std::mutex m;
    std::condition_variable cv;
    std::vector<QByteArray> kept;   // every fifth picture, held to the end
    std::vector<int> keptIndex;
    std::vector<const char*> where; // where each picture lay
    int delivered = 0;
    Visorra v;
    QObject::connect(
        &v, &Visorra::yuvData, &v,
        [&](QByteArray data, int pw, int ph) {
            std::lock_guard<std::mutex> lock(m);
            EXPECT_EQ(w, pw);
            EXPECT_EQ(h, ph);
            if (delivered % 5 == 0) {
                kept.push_back(data);
                keptIndex.push_back(delivered);
            }
            where.push_back(data.constData());
            ++delivered;
            cv.notify_all();
        },
        Qt::DirectConnection);
    const int base = freePortBase(4);
    ASSERT_GT(base, 0);
    ASSERT_EQ(0, v.start("127.0.0.1", base, "127.0.0.1", 6000));
    for (size_t i = 0; i < units.size(); ++i) {
        {
            // A few units at a time, so the receiving object's queue never drops one.
            std::unique_lock<std::mutex> lock(m);
            cv.wait_for(lock, std::chrono::seconds(10), [&] { return int(i) - delivered < 4; });
        }
        v.onFrame(units[i].data(), int(units[i].size()), int(i) * 3000, 0, 1);
    }
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(10), [&] { return delivered == count; }));
    }
    v.stop();

    ASSERT_EQ(size_t(count / 5), kept.size());
    for (size_t k = 0; k < kept.size(); ++k)
        EXPECT_TRUE(kept[k] == ref.pictures[size_t(keptIndex[k])]) << "kept picture " << keptIndex[k] << " changed";
    for (size_t k = 0; k < kept.size(); ++k)
        for (int later = keptIndex[k] + 1; later < count; ++later)
            EXPECT_NE(kept[k].constData(), where[size_t(later)])
                << "picture " << later << " was written over kept picture " << keptIndex[k];
    // Each kept picture takes its buffer out of use; the released ones lie
    // in a few recycled buffers, not in one allocation each.
    const std::set<const char*> buffers(where.begin(), where.end());
    EXPECT_LE(buffers.size(), kept.size() + PictureBufferPool::kDefaultKept);
}

} // namespace
