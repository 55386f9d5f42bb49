#include "RyAirPicItem.h"

#include "RyAirPicBounds.h"
#include "RySenderName.h"

#include <QDebug>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QMovie>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

RyAirPicItem::RyAirPicItem(QWidget* parent) : QWidget(parent)
{
    buildForm();
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        m_devicePixelRatio = int(screen->devicePixelRatio());
    if (m_devicePixelRatio < 1)
        m_devicePixelRatio = 1;
    qDebug() << "m_devicePixelRatio =====" << m_devicePixelRatio;
}

RyAirPicItem::~RyAirPicItem() = default;

void RyAirPicItem::buildForm()
{
    setObjectName(QStringLiteral("RyAirPicItem"));
    resize(400, 300);
    setStyleSheet(QStringLiteral("#RyAirPicItem{\n\t\nborder: 1px solid #5B5B5B;\n}"));
    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("picFrame"));
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setStyleSheet(QStringLiteral("#picFrame{\nborder: 1px solid #5B5B5B;\n}"));
    outer->addWidget(frame);

    auto* column = new QVBoxLayout(frame);
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->setContentsMargins(0, 26, 0, 0);
    nameRow->addSpacing(20);
    m_nameLabel = new QLabel(QStringLiteral("TextLabel"), frame);
    m_nameLabel->setObjectName(QStringLiteral("namelabel"));
    m_nameLabel->setFixedSize(110, 50);
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_nameLabel->setTextFormat(Qt::PlainText);  // a sender's name
    m_nameLabel->setStyleSheet(QStringLiteral(
        "color:white;\nfont: 16px;\nbackground-color: rgba(0, 0, 0, 188);\nborder-radius: 4px;"));
    nameRow->addWidget(m_nameLabel);
    nameRow->addStretch();
    column->addLayout(nameRow);
    column->addSpacerItem(new QSpacerItem(20, 172, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* buttonRow = new QHBoxLayout;
    buttonRow->addStretch();
    m_rotationBtn = new QPushButton(frame);
    m_rotationBtn->setObjectName(QStringLiteral("rotationBtn"));
    m_rotationBtn->setFixedSize(50, 50);
    m_rotationBtn->setStyleSheet(QStringLiteral("QPushButton{border:0px;image:url(:/img/picrotation_press.svg);}"
                                                "QPushButton:pressed{image:url(:/img/redpicrotation.svg);}"));
    buttonRow->addWidget(m_rotationBtn);
    buttonRow->addSpacing(17);
    column->addLayout(buttonRow);
    column->addSpacing(16);

    QMetaObject::connectSlotsByName(this);
}

void RyAirPicItem::setPixPath(const QString& path)
{
    m_path = path;
    if (QFileInfo(path).suffix().toLower() == QLatin1String("gif") &&
        RyAirPicBounds::check(path) == RyAirPicBounds::Readable) {
        delete m_movie;
        m_movie = new QMovie(path, QByteArray(), this);
        connect(m_movie, &QMovie::frameChanged, this, [this](int) {
            m_frame = m_movie->currentPixmap();
            update();
        });
        m_movie->start();
    }
    update();
    qDebug() << "setPixPath=================" << path;
}

void RyAirPicItem::setName(const QString& name)
{
    m_name = name;
    // The label keeps its size; a name that does not fit is shortened at its
    // end (centred and cut by the label, it would lose both ends). Assistive
    // tools get the whole name.
    m_nameLabel->ensurePolished();
    const int room = m_nameLabel->width() - 2 * kNameMargin;
    m_nameLabel->setText(RySenderName::fit(name, m_nameLabel->fontMetrics(), room));
    m_nameLabel->setAccessibleName(RySenderName::plain(name));
}

QString RyAirPicItem::name() const
{
    return m_name;
}

void RyAirPicItem::on_rotationBtn_clicked()
{
    m_angle = m_angle == 270 ? 0 : m_angle + 90;
    update();
}

void RyAirPicItem::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setPen(QPen(QColor(0x5B, 0x5B, 0x5B), 1));
    painter.drawRect(rect());

    const int w = width();
    const int h = height();
    if (m_frame.isNull()) {
        QImageReader reader(m_path);
        reader.setQuality(100);
        const QSize full = reader.size();
        if (full.isValid())
            reader.setScaledSize(full.scaled(w * m_devicePixelRatio, h * m_devicePixelRatio, Qt::KeepAspectRatio));
        // A picture above the bounds is never decoded.
        QImage image = RyAirPicBounds::check(m_path) == RyAirPicBounds::Readable ? reader.read() : QImage();
        if (image.isNull()) {
            qDebug() << "imagereader   Last Error : " << reader.errorString();
            image = QImage();
        }
        image.setDevicePixelRatio(m_devicePixelRatio);
        painter.translate(w / 2, h / 2);
        painter.rotate(m_angle);
        painter.translate(-(image.width() / m_devicePixelRatio) / 2, -(image.height() / m_devicePixelRatio) / 2);
        painter.drawImage(0, 0, image);
        return;
    }

    const int pw = m_frame.width();
    const int ph = m_frame.height();
    if (pw <= 0 || ph <= 0)
        return;
    QRect target;
    if (w * ph < h * pw) {
        const int th = w * ph / pw;
        target = QRect(0, (h - th) / 2, w, th);
    } else {
        const int tw = h * pw / ph;
        target = QRect((w - tw) / 2, 0, tw, h);
    }
    painter.translate(target.center());
    painter.rotate(m_angle);
    painter.translate(-target.center());
    painter.drawPixmap(target, m_frame);
}
