#include "KdQRCodeWriter.h"
#include "UiTestPrint.h"

#include <QGuiApplication>
#include <gtest/gtest.h>
#include <qrencode.h>

#include <memory>
#include <vector>

namespace {

// The module grid libqrencode gives for the text at level H in 8-bit mode.
std::vector<std::vector<bool>> referenceGrid(const QString& text)
{
    std::unique_ptr<QRcode, void (*)(QRcode*)> qr(
        QRcode_encodeString(text.toUtf8().constData(), 0, QR_ECLEVEL_H, QR_MODE_8, 1), QRcode_free);
    std::vector<std::vector<bool>> grid;
    if (!qr)
        return grid;
    for (int r = 0; r < qr->width; ++r) {
        grid.emplace_back();
        for (int c = 0; c < qr->width; ++c)
            grid.back().push_back(qr->data[r * qr->width + c] & 1);
    }
    return grid;
}

bool isColour(QRgb p, const QColor& c) { return QColor(p) == c; }

TEST(KdQRCodeWriter, ModulesMatchLibqrencodeAndScaleToTheChosenSquare)
{
    struct Case {
        const char* what;
        QString text;
        QSize size;
        QColor colour;
        int side; // side of the drawn square
    } cases[] = {
        {"square home page code", R"({"code":"123456","name":"","password":""})", {440, 440}, QColor("#000000"), 440},
        {"guide panel code", "https://example.com/app/download?x=1", {192, 192}, QColor("#000000"), 192},
        {"coloured, odd size", "Ryvane", {333, 333}, QColor("#DE6F6F"), 333},
        {"wide: drawn over the height", "wide", {400, 100}, QColor("#000000"), 100},
        {"tall: drawn over the width", "tall", {100, 150}, QColor("#000000"), 100},
        {"less than twice as wide: over the width, cut at the bottom", "cut", {150, 100}, QColor("#000000"), 150},
        {"UTF-8 text", QString::fromUtf8("设备名称:会议室"), {300, 300}, QColor("#000000"), 300},
    };
    for (const Case& c : cases) {
        const auto grid = referenceGrid(c.text);
        ASSERT_FALSE(grid.empty()) << c.what;
        const QImage img = KdQRCodeWriter::makeQRcode(c.text, c.size, c.colour);
        EXPECT_EQ(img.size(), c.size) << c.what;
        EXPECT_EQ(img.format(), QImage::Format_RGB32) << c.what;
        const int n = int(grid.size());
        const double module = double(c.side) / n;
        int checked = 0;
        for (int r = 0; r < n; ++r) {
            for (int col = 0; col < n; ++col) {
                const int x = int((col + 0.5) * module);
                const int y = int((r + 0.5) * module);
                if (!img.rect().contains(x, y))
                    continue;
                const QColor want = grid[r][col] ? c.colour : QColor("#ffffff");
                ASSERT_TRUE(isColour(img.pixel(x, y), want))
                    << c.what << ": module " << r << "," << col << " at " << x << "," << y;
                ++checked;
            }
        }
        EXPECT_GT(checked, n * n / 2) << c.what;
        // Beyond the drawn square the picture stays white.
        for (int y = 0; y < img.height(); y += 7)
            for (int x = c.side + 1; x < img.width(); x += 7)
                ASSERT_TRUE(isColour(img.pixel(x, y), QColor("#ffffff"))) << c.what << " at " << x << "," << y;
    }
}

TEST(KdQRCodeWriter, ModulesOfA29WideSymbolAreFloatingPointRectangles)
{
    // Version 3 is 29 modules wide; at 440 px each module is 15.17 px, so
    // module 28 starts at 424.8, not at 28 * 15 = 420.
    QString text;
    for (int len = 1; len < 60 && referenceGrid(text).size() != 29; ++len)
        text = QString(len, QLatin1Char('a'));
    const auto grid = referenceGrid(text);
    ASSERT_EQ(grid.size(), 29u);
    const QImage img = KdQRCodeWriter::makeQRcode(text, {440, 440}, Qt::black);
    // The finder pattern's right edge in row 0 (modules 22..28 dark) ends at 440.
    for (int c = 22; c < 29; ++c)
        ASSERT_TRUE(grid[0][c]);
    EXPECT_FALSE(grid[0][21]);
    EXPECT_TRUE(isColour(img.pixel(439, 2), Qt::black));
    // Module 21 spans 318.6..333.8 and is light; 334 already belongs to 22.
    EXPECT_TRUE(isColour(img.pixel(326, 2), Qt::white));
    EXPECT_TRUE(isColour(img.pixel(335, 2), Qt::black));
}

TEST(KdQRCodeWriter, TextTooLongToEncodeGivesAWhiteImage)
{
    const QImage img = KdQRCodeWriter::makeQRcode(QString(4000, QLatin1Char('x')), {200, 120}, Qt::black);
    ASSERT_EQ(img.size(), QSize(200, 120));
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            ASSERT_TRUE(isColour(img.pixel(x, y), Qt::white)) << x << "," << y;
}

TEST(KdQRCodeWriter, EmptySizeGivesAnEmptyImage)
{
    EXPECT_TRUE(KdQRCodeWriter::makeQRcode("abc", QSize(0, 0), Qt::black).isNull());
    EXPECT_TRUE(KdQRCodeWriter::makeQRcode("abc", QSize(100, 0), Qt::black).isNull());
}

} // namespace
