#include "RyVideoProgressBar.h"

#include "RyVideoCustomSlider.h"
#include "RyVideoVolumeProcessbar.h"

#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QPushButton>
#include <QSlider>
#include <QSpacerItem>
#include <QTime>
#include <QVBoxLayout>

namespace {

const char* const kVolumeOn = "image: url(:/img/volumn.svg);border:0px;";
const char* const kVolumeMuted = "image: url(:/img/volumn00.svg);border:0px;";

const char* const kProgressStyle =
    "QSlider::groove:horizontal{height:2px;border:1px solid #4A708B;background:#C0C0C0;border-radius:1px;"
    "padding-left:-1px;padding-right:-1px;}"
    "QSlider::sub-page:horizontal{background:#DE6F6F;height:2px;border-radius:2px;}"
    "QSlider::add-page:horizontal{background:#D8D8D8;height:2px;border-radius:2px;}"
    "QSlider::handle:horizontal{width:11px;border-radius:5px;margin-top:-4px;margin-bottom:-4px;"
    "background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,"
    "stop:0.6 #DE6F6F,stop:0.778409 rgba(255,255,255,255));}"
    "QSlider::handle:horizontal:hover{width:11px;border-radius:5px;margin-top:-4px;margin-bottom:-4px;"
    "background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,"
    "stop:0.6 #DE6F6F,stop:0.778409 rgba(255,255,255,255));}"
    "QSlider::sub-page:horizontal:disabled{background:#00009C;}"
    "QSlider::add-page:horizontal:disabled{background:#eee;}"
    "QSlider::handle:horizontal:disabled{background:#eee;border:1px solid #aaa;border-radius:4px;}";

QString clockText(qint64 ms)
{
    return QTime(0, 0, 0, 0).addMSecs(int(ms)).toString("hh:mm:ss");
}

} // namespace

RyVideoProgressBar::RyVideoProgressBar(QWidget* parent) : QWidget(parent)
{
    Q_INIT_RESOURCE(visorra_controls);
    setObjectName("RyVideoProgressBar");
    resize(400, 68);
    setWindowTitle(tr("Form"));

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout");
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new QFrame(this);
    m_frame->setObjectName("barframe");
    m_frame->setMinimumHeight(50);
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_frame->setFrameShadow(QFrame::Raised);
    m_frame->setStyleSheet("#barframe{\nbackground-color: rgba(0, 0,0,180);\n\nborder-radius: 10px;\n}");
    outer->addWidget(m_frame);

    auto* row = new QHBoxLayout(m_frame);
    row->setObjectName("horizontalLayout");
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    row->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_btnPlay = new QPushButton(m_frame);
    m_btnPlay->setObjectName("btnPlay");
    m_btnPlay->setFixedSize(28, 28);
    m_btnPlay->setCheckable(true);
    m_btnPlay->setStyleSheet("QPushButton{image: url(:/img/videoStart.svg);border:0px;}"
                             "QPushButton:checked{image: url(:/img/videoStop.svg);border:0px;}");
    row->addWidget(m_btnPlay);

    auto* sliderColumn = new QVBoxLayout;
    sliderColumn->setObjectName("verticalLayout_2");
    sliderColumn->setSpacing(0);
    m_slider = new RyVideoCustomSlider(m_frame);
    m_slider->setObjectName("progressSlider");
    m_slider->setMinimumHeight(30);
    m_slider->setValue(0);
    m_slider->setStyleSheet(kProgressStyle);
    sliderColumn->addWidget(m_slider);
    sliderColumn->addItem(new QSpacerItem(20, 2, QSizePolicy::Minimum, QSizePolicy::Fixed));
    row->addLayout(sliderColumn);

    m_volumBtn = new QPushButton(m_frame);
    m_volumBtn->setObjectName("volumBtn");
    m_volumBtn->setFixedSize(24, 24);
    m_volumBtn->setCheckable(true);
    m_volumBtn->setStyleSheet("image: url(:/img/volumn.svg);\nborder:0px;");
    row->addWidget(m_volumBtn);
    row->addItem(new QSpacerItem(10, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));

    // The popup belongs to the bar's parent (the cell), so it lives as
    // long as the cell even though it is a window of its own.
    // (A bar made without a parent keeps its popup itself.)
    m_popup = new RyVideoVolumeProcessbar(parentWidget() ? parentWidget() : this);
    m_popup->hide();
    m_popupTimer.setInterval(3000);
    m_popupTimer.setSingleShot(true);
    connect(&m_popupTimer, &QTimer::timeout, this, [this] {
        if (m_popup && m_popup->isVisible())
            m_popup->hide();
    });

    connect(m_slider, &QSlider::sliderPressed, this, &RyVideoProgressBar::sliderPressed);
    connect(m_slider, &QSlider::sliderMoved, this, &RyVideoProgressBar::sliderMoved);
    connect(m_slider, &QSlider::sliderReleased, this, &RyVideoProgressBar::sliderRelease);
    connect(m_btnPlay, &QPushButton::toggled, this, &RyVideoProgressBar::on_btnPlay_toggled);
    connect(m_volumBtn, &QPushButton::clicked, this, &RyVideoProgressBar::on_volumBtn_clicked);
    connect(m_popup, &RyVideoVolumeProcessbar::volumeSliderMoved, this, &RyVideoProgressBar::onPopupVolume);
}

RyVideoProgressBar::~RyVideoProgressBar() = default;

void RyVideoProgressBar::setProgress(qint64 positionMs, qint64 durationMs)
{
    m_slider->setTimeText(clockText(positionMs), clockText(durationMs));
    m_slider->setRange(0, int(durationMs / m_stepMs));
    m_slider->setValue(int(positionMs / m_stepMs));
}

int RyVideoProgressBar::playTime() const
{
    return int(qint64(m_slider->value()) * m_stepMs / 1000);
}

int RyVideoProgressBar::totalTime() const
{
    return int(qint64(m_slider->maximum()) * m_stepMs / 1000);
}

int RyVideoProgressBar::durationMs() const
{
    return m_slider->maximum() * m_stepMs;
}

int RyVideoProgressBar::buttonState() const
{
    if (!m_btnPlay->isChecked())
        return 1;
    return m_slider->value() == m_slider->maximum() ? 3 : 2;
}

int RyVideoProgressBar::volume() const
{
    return m_popup->slider()->value();
}

void RyVideoProgressBar::setVolume(int value)
{
    if (value > 100)
        return;
    m_popup->slider()->setValue(value);
}

void RyVideoProgressBar::setPlayChecked(bool checked)
{
    m_btnPlay->setChecked(checked);
}

void RyVideoProgressBar::setPosition(int steps)
{
    m_slider->setValue(steps);
    emit m_slider->sliderMoved(steps);
}

void RyVideoProgressBar::setStepMs(int ms)
{
    if (ms > 0)
        m_stepMs = ms;
}

void RyVideoProgressBar::on_btnPlay_toggled(bool checked)
{
    emit playStatus(checked);
}

void RyVideoProgressBar::on_volumBtn_clicked()
{
    m_popupTimer.start();
    if (m_popup->isVisible()) {
        m_popup->hide();
        return;
    }
    const QPoint barTopLeft = mapToGlobal(QPoint(0, 0));
    const QPoint at(barTopLeft.x() + width() - m_popup->width() - 10, barTopLeft.y() - m_popup->height() - 3);
    m_popup->move(at);
    m_popup->show();
    qDebug() << "onVolumBtn===========" << at;
}

void RyVideoProgressBar::onPopupVolume(int value)
{
    emit volumeSliderMoved(value);
    m_popupTimer.start();
    m_volumBtn->setStyleSheet(value != 0 ? kVolumeOn : kVolumeMuted);
}
