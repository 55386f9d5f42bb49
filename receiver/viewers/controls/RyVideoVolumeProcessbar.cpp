#include "RyVideoVolumeProcessbar.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QSlider>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

const char* const kVolumeStyle =
    "QSlider::add-page:vertical{background:#DE6F6F;width:2px;border-radius:2px;}"
    "QSlider::sub-page:vertical{background:#D8D8D8;width:2px;border-radius:2px;}"
    "QSlider::groove:vertical{width:3px;border:1px solid #4A708B;background:#C0C0C0;border-radius:1px;"
    "padding-left:-1px;padding-right:-1px;}"
    "QSlider::handle:vertical{width:11px;height:11px;border-radius:5px;margin:0 -4px;"
    "background:qradialgradient(spread:pad,cx:0.5,cy:0.5,radius:0.5,fx:0.5,fy:0.5,"
    "stop:0.6 #DE6F6F,stop:0.778409 rgba(255,255,255,255));}";

} // namespace

RyVideoVolumeProcessbar::RyVideoVolumeProcessbar(QWidget* parent)
    : QWidget(parent, Qt::Popup | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)
{
    setObjectName("RyVideoVolumeProcessbar");
    setAttribute(Qt::WA_TranslucentBackground);
    resize(43, 143);
    setWindowTitle(tr("Form"));

    auto* outer = new QVBoxLayout(this);
    outer->setObjectName("verticalLayout_2");
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    auto* frame = new QFrame(this);
    frame->setObjectName("volumeframe");
    frame->setFrameShape(QFrame::StyledPanel);
    frame->setFrameShadow(QFrame::Raised);
    frame->setStyleSheet("#volumeframe{\nbackground-color: rgba(0, 0,0,180);\nborder-radius: 4px;\n}");
    outer->addWidget(frame);

    auto* inner = new QVBoxLayout(frame);
    inner->setObjectName("verticalLayout");
    inner->setSpacing(0);
    inner->setContentsMargins(0, 0, 0, 0);
    inner->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));
    auto* row = new QHBoxLayout;
    row->setObjectName("horizontalLayout");
    row->setSpacing(0);
    m_slider = new QSlider(Qt::Vertical, frame);
    m_slider->setObjectName("volumeSlider");
    m_slider->setMaximumHeight(125);
    m_slider->setRange(0, 100);
    m_slider->setValue(100);
    m_slider->setStyleSheet(kVolumeStyle);
    row->addWidget(m_slider);
    inner->addLayout(row);
    inner->addItem(new QSpacerItem(20, 5, QSizePolicy::Minimum, QSizePolicy::Fixed));

    m_slider->setValue(25);
    connect(m_slider, &QSlider::sliderMoved, this, &RyVideoVolumeProcessbar::volumeSliderMoved);
    connect(m_slider, &QSlider::valueChanged, this, &RyVideoVolumeProcessbar::volumeSliderMoved);
}
