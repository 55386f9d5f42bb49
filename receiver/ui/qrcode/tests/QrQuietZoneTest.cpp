#include "KdQRCodeWriter.h"
#include "QrQuietZone.h"

#include <gtest/gtest.h>
#include <qrencode.h>

#include <cmath>
#include <memory>

namespace {

int libqrencodeWidth(const QString& text)
{
    std::unique_ptr<QRcode, void (*)(QRcode*)> qr(
        QRcode_encodeString(text.toUtf8().constData(), 1, QR_ECLEVEL_H, QR_MODE_8, 1), QRcode_free);
    return qr ? qr->width : 0;
}

bool dark(QRgb c)
{
    return qGray(c) < 128;
}

QRect darkBox(const QImage& image)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (dark(image.pixel(x, y)))
                box |= QRect(x, y, 1, 1);
    return box;
}

struct Text {
    const char* what;
    QString text;
};

const Text kTexts[] = {
    {"a short text: the smallest symbol", "abc"},
    {"the home page's payload", R"({"code":"123456","name":"","password":""})"},
    {"with a Wi-Fi name and key", R"({"code":"123456","name":"Room 101","password":"s3cret:pass word"})"},
    {"a download link", "https://downloads.example.org/ryvane/sender-1.2.3.apk?from=guide"},
    {"UTF-8 text", QString::fromUtf8("会议室一号的无线网络")},
};

TEST(QrQuietZone, CountsTheModulesOfTheWritersPictures)
{
    for (const Text& t : kTexts) {
        for (const int side : {440, 192, 333, 64}) {
            SCOPED_TRACE(std::string(t.what) + " at " + std::to_string(side));
            const QImage code = KdQRCodeWriter::makeQRcode(t.text, QSize(side, side), Qt::black);
            EXPECT_EQ(QrQuietZone::moduleCount(code), libqrencodeWidth(t.text));
        }
    }
    // In another colour, too.
    const QImage red = KdQRCodeWriter::makeQRcode("Ryvane", QSize(300, 300), QColor("#DE6F6F"));
    EXPECT_EQ(QrQuietZone::moduleCount(red), libqrencodeWidth("Ryvane"));
}

TEST(QrQuietZone, APictureWithoutASymbolHasNoModulesAndStaysWhite)
{
    const QImage white = KdQRCodeWriter::makeQRcode(QString(4000, QLatin1Char('x')), QSize(440, 440), Qt::black);
    EXPECT_EQ(QrQuietZone::moduleCount(white), 0);
    EXPECT_EQ(QrQuietZone::margin(white, 440), 0);
    EXPECT_EQ(QrQuietZone::moduleCount(QImage()), 0);
    const QImage tile = QrQuietZone::inside(white, 110);
    ASSERT_EQ(tile.size(), QSize(110, 110));
    EXPECT_TRUE(darkBox(tile).isEmpty());
}

TEST(QrQuietZone, TheMarginIsFourModulesRoundedUp)
{
    const QString text = R"({"code":"123456","name":"","password":""})";
    const int n = libqrencodeWidth(text);
    const QImage code = KdQRCodeWriter::makeQRcode(text, QSize(440, 440), Qt::black);
    EXPECT_EQ(QrQuietZone::margin(code, 440), int(std::ceil(4.0 * 440 / n)));
    EXPECT_GE(QrQuietZone::margin(code, 440) * n, 4 * 440);
}

TEST(QrQuietZone, InsideATileTheSymbolKeepsFourWhiteModulesOnEverySideAndItsModules)
{
    for (const Text& t : kTexts) {
        for (const int side : {110, 440, 97}) {
            SCOPED_TRACE(std::string(t.what) + " in " + std::to_string(side));
            const QImage code = KdQRCodeWriter::makeQRcode(t.text, QSize(440, 440), Qt::black);
            const int n = QrQuietZone::moduleCount(code);
            const QImage tile = QrQuietZone::inside(code, side);
            ASSERT_EQ(tile.size(), QSize(side, side));
            const QRect box = darkBox(tile);
            ASSERT_FALSE(box.isEmpty());
            // The symbol's corners are dark finder modules: its box is the symbol.
            const double module = double(box.width()) / n;
            EXPECT_NEAR(box.width(), box.height(), 1);
            for (const int rest : {box.left(), box.top(), side - 1 - box.right(), side - 1 - box.bottom()})
                EXPECT_GE(rest, 4 * module - 0.5) << "module " << module;
            // As large as fits: less than one module more of white overall.
            EXPECT_LT(side - box.width(), (2 * 4 + 1.5) * module + 2);
            // Every module's middle shows the module of the symbol.
            int wrong = 0;
            for (int r = 0; r < n; ++r)
                for (int c = 0; c < n; ++c) {
                    const int x = box.left() + int((c + 0.5) * module);
                    const int y = box.top() + int((r + 0.5) * module);
                    const int sx = int((c + 0.5) * 440.0 / n);
                    const int sy = int((r + 0.5) * 440.0 / n);
                    wrong += dark(tile.pixel(x, y)) != dark(code.pixel(sx, sy));
                }
            EXPECT_LE(wrong, n * n / 100) << wrong << " of " << n * n << " modules differ";
        }
    }
}

}  // namespace
