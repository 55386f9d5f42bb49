#pragma once
// Texts a sender may send as its nick name, a file or a picture name that Qt
// would read as markup, and how to tell what a label really shows: the text
// it presents (the same a screen reader gets) and whether it drew a picture
// that the text names. Header only: the viewers' tests use it too.
#include <QAccessible>
#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include <vector>

namespace markup {

struct Case {
    const char* what;
    QString text;
};

// A small pure red picture in dir, for texts that try to show it.
inline QString redPicture(const QString& dir)
{
    const QString path = dir + "/red-mark.png";
    QImage img(48, 48, QImage::Format_RGB32);
    img.fill(QColor(255, 0, 0));
    img.save(path);
    return path;
}

// No '&' in these: labels treat it as a mnemonic mark.
inline std::vector<Case> cases(const QString& picture)
{
    return {
        {"huge font", "<font size=7>WWWW</font>"},
        {"picture by path", "<img src=\"" + picture + "\">"},
        {"picture in a name", "x<img src=\"" + picture + "\" width=40 height=40>y"},
        {"bold", "<b>Ann</b>"},
        {"link", "<a href=\"http://10.0.0.9/\">click</a>"},
        {"heading", "<h1>Big</h1>"},
        {"table", "<table><tr><td>a</td><td>b</td></tr></table>"},
        {"style", "<span style=\"font-size:60px;color:#ff0000\">R</span>"},
        {"quoted comment", "<!-- hidden -->shown"},
    };
}

// The text label presents to its user.
inline QString shownText(QWidget* label)
{
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(label);
    return a ? a->text(QAccessible::Name) : QString();
}

// Pixels of w's own drawing that are close to pure red.
inline int redPixels(QWidget* w)
{
    const QImage img = w->grab().toImage().convertToFormat(QImage::Format_RGB32);
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QRgb c = img.pixel(x, y);
            if (qRed(c) > 200 && qGreen(c) < 60 && qBlue(c) < 60)
                ++n;
        }
    return n;
}

}  // namespace markup
