#include "RyVideoItem.h"

#include "RySenderName.h"

#include "RyCellClock.h"
#include "RyCellInputLink.h"
#include "RyDiscButtonLook.h"
#include "RyI420Renderer.h"
#include "RyLoadingWidget.h"
#include "RyMediaPlayer.h"
#include "RyOpaqueLook.h"
#include "RyVideoProgressBar.h"
#include "RyWaveOut.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QResizeEvent>
#include <QSpacerItem>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>

namespace {

RyCellInputLink* g_inputLink = nullptr;

const char* const kMenuStyle =
    "QMenu#videoMenu{background-color: rgba(0, 0, 0, 178);border-radius: 4px;}"
    "QMenu#videoMenu::item{font-size: 12px;color: white;padding-left: 60px;height: 36px;}"
    "QMenu#videoMenu::item:selected{color: #00B0AE;}";

QPushButton* makeCellButton(QWidget* parent, const char* name)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(name);
    b->setFixedSize(28, 28);
    b->setCursor(Qt::OpenHandCursor);
    return b;
}

} // namespace

void RyVideoItem::setInputLink(RyCellInputLink* link)
{
    g_inputLink = link;
}

RyVideoItem::RyVideoItem(QWidget* parent, RyCellClock* clock)
    : QWidget(parent), m_clock(clock ? clock : RyCellClock::system())
{
    Q_INIT_RESOURCE(visorra_cell);
    buildForm();
    setMouseTracking(true);
    m_stacked->setMouseTracking(true);
    m_airPage->setMouseTracking(true);

    m_container = new QWidget(this);
    m_container->setObjectName("videoContainer");
    m_container->setStyleSheet("background: #000000;border: 1px solid #5B5B5B;");
    auto* containerLayout = new QVBoxLayout(m_container);
    containerLayout->setSpacing(0);
    containerLayout->setContentsMargins(0, 0, 1, 1);
    m_renderer = new RyI420Renderer(m_container);
    containerLayout->addWidget(m_renderer);
    m_container->setGeometry(rect());
    m_container->lower();

    initPlayer();

    m_audioBack = new QLabel(m_container);
    m_audioBack->setStyleSheet("image: url(:/img/audioback.png);border:0px;");
    m_audioBack->resize(1920, 1080);
    m_audioBack->hide();

    m_menuButton->hide();
    m_menu = new QMenu(m_airPage);
    m_menu->setWindowFlags(m_menu->windowFlags() | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint);
    m_menu->setAttribute(Qt::WA_TranslucentBackground);
    RyOpaqueLook::cutToPainted(m_menu, 1);
    m_menu->setFixedSize(106, 75);
    m_menu->setObjectName("videoMenu");
    m_menu->addAction(tr("minimum"), this, &RyVideoItem::hideItems);
    m_menu->addAction(tr("Close All"), this, [this] {
        emit closeAllItems();
        m_player->stop();
    });
    connect(m_menu, &QMenu::aboutToShow, this, [] { qDebug() << "aboutToShow"; });
    connect(m_menu, &QMenu::aboutToHide, this, [] { qDebug() << "aboutToHide"; });
}

RyVideoItem::~RyVideoItem()
{
    // The player's thread draws into the renderer; it ends before either goes.
    m_player->stop();
    if (g_inputLink && m_info.control)
        g_inputLink->removeControlWidget(m_info.id);
}

void RyVideoItem::buildForm()
{
    setObjectName("RyVideoItem");
    resize(400, 300);
    setWindowTitle(tr("Form"));
    setAttribute(Qt::WA_StyledBackground);
    setStyleSheet(QStringLiteral("#RyVideoItem{background-color: #333333;border: 1px solid #5B5B5B;}")
                  + kMenuStyle);

    auto* outer = new QHBoxLayout(this);
    outer->setObjectName("horizontalLayout_3");
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_stacked = new QStackedWidget(this);
    m_stacked->setObjectName("stackedWidget");
    outer->addWidget(m_stacked);
    m_airPage = new QWidget;
    m_airPage->setObjectName("airPage");
    auto* penPage = new QWidget;
    penPage->setObjectName("penPage");
    auto* audioPage = new QWidget;
    audioPage->setObjectName("audioPage");
    m_stacked->addWidget(m_airPage);
    m_stacked->addWidget(penPage);
    m_stacked->addWidget(audioPage);
    m_stacked->setCurrentWidget(m_airPage);

    auto* column = new QVBoxLayout(m_airPage);
    column->setObjectName("verticalLayout");
    column->setSpacing(0);
    column->setContentsMargins(0, 0, 0, 0);

    auto* top = new QHBoxLayout;
    top->setObjectName("horizontalLayout");
    top->setSpacing(0);
    top->setContentsMargins(0, 0, 0, 0);
    top->addItem(new QSpacerItem(kNameGap, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_nameLabel = new QLabel(m_airPage);
    m_nameLabel->setObjectName("airNameLabel");
    m_nameLabel->setMinimumSize(110, 50);
    // A long name keeps clear of the label's rounded ends.
    m_nameLabel->setStyleSheet(QStringLiteral("color:white;\nfont: 16px;\nbackground-color: rgba(0, 0, 0, 188);\n"
                                              "border-radius: 4px;\npadding: 0px %1px;")
                                   .arg(kNameMargin));
    m_nameLabel->setAlignment(Qt::AlignCenter);
    m_nameLabel->setTextFormat(Qt::PlainText);  // a sender's nick name
    m_nameLabel->setText(tr("TextLabel"));
    top->addWidget(m_nameLabel);
    top->addItem(new QSpacerItem(kNameTail, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addLayout(top);

    column->addItem(new QSpacerItem(20, 40, QSizePolicy::Minimum, QSizePolicy::Expanding));

    auto* bottom = new QHBoxLayout;
    bottom->setObjectName("horizontalLayout_2");
    bottom->setSpacing(0);
    bottom->addItem(new QSpacerItem(31, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_quitButton = makeCellButton(m_airPage, "quitButton");
    m_quitButton->setAccessibleName(QStringLiteral("关闭投屏"));
    m_quitButton->setStyleSheet(
        RyDiscButtonLook::styleSheet({{"", ":/img/btn_quitn.svg"}, {":pressed", ":/img/redbtn_quitn_pressed.svg"}}));
    bottom->addWidget(m_quitButton);
    bottom->addItem(new QSpacerItem(8, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    m_fullButton = makeCellButton(m_airPage, "fullButton");
    m_fullButton->setCheckable(true);
    m_fullButton->setChecked(false);
    m_fullButton->setAccessibleName(QStringLiteral("全屏"));
    m_fullButton->setStyleSheet(RyDiscButtonLook::styleSheet({{"", ":/img/btn_fulln.svg"},
                                                              {":pressed", ":/img/btn_fulln_pressed.svg"},
                                                              {":disabled", ":/img/btn_fulln_dis.svg"},
                                                              {":checked", ":/img/btn_normaln.svg"},
                                                              {":checked:pressed", ":/img/btn_normaln_pressed.svg"}}));
    bottom->addWidget(m_fullButton);
    bottom->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_menuButton = makeCellButton(m_airPage, "menuButton");
    m_menuButton->setStyleSheet(
        RyDiscButtonLook::styleSheet({{"", ":/img/btn_menun.svg"}, {":pressed", ":/img/btn_menun_pressed.svg"}}));
    bottom->addWidget(m_menuButton);
    bottom->addItem(new QSpacerItem(27, 20, QSizePolicy::Fixed, QSizePolicy::Minimum));
    column->addLayout(bottom);

    column->addItem(new QSpacerItem(20, 30, QSizePolicy::Minimum, QSizePolicy::Fixed));

    connect(m_quitButton, &QPushButton::clicked, this, &RyVideoItem::on_quitButton_clicked);
    connect(m_fullButton, &QPushButton::clicked, this, &RyVideoItem::on_fullButton_clicked);
    connect(m_menuButton, &QPushButton::clicked, this, &RyVideoItem::on_menuButton_clicked);
}

void RyVideoItem::initPlayer()
{
    m_player = new RyMediaPlayer(this);
    m_player->setRenderer(m_renderer);
    m_statusTimer = m_clock->createTimer(this);
    m_statusTimer->setInterval(100);
    m_giveUpTimer = m_clock->createTimer(this);
    m_giveUpTimer->setInterval(180000);

    m_replay = new QPushButton(this);
    m_replay->setObjectName("replayButton");
    m_replay->setFixedSize(180, 180);
    m_replay->setStyleSheet("background-color: rgba(51, 51,51,180);image:url(:/img/refresh.svg);border:0px;"
                            "padding:55px;border-radius: 10px;");
    m_replay->hide();

    m_loading = new QWidget(this);
    m_loading->setObjectName("loadingOverlay");
    m_loading->setAttribute(Qt::WA_StyledBackground);
    m_loading->setStyleSheet("background-color: rgba(51, 51,51,180);padding:65px;border-radius: 10px;");
    m_loading->setFixedSize(180, 180);
    auto* loadingLayout = new QVBoxLayout(m_loading);
    m_spinner = new RyLoadingWidget(m_loading);
    loadingLayout->addWidget(m_spinner);
    m_spinner->start();
    m_loading->hide();

    m_bar = new RyVideoProgressBar(this);
    m_bar->hide();

    connect(m_statusTimer, &RyCellTimer::timeout, this, &RyVideoItem::sendStatus);
    connect(m_giveUpTimer, &RyCellTimer::timeout, this, &RyVideoItem::giveUp);
    connect(m_bar, &RyVideoProgressBar::sliderPressed, this, [this] {
        m_player->pause(true);
        m_pendingSeek = 0;
    });
    connect(m_bar, &RyVideoProgressBar::sliderMoved, this, [this](int v) { m_pendingSeek = v; });
    connect(m_bar, &RyVideoProgressBar::sliderRelease, this, [this] {
        m_player->pause(false);
        if (m_player->state() == RyMediaPlayer::PlayingState)
            m_player->seek(qint64(m_pendingSeek) * m_bar->stepMs());
        m_pendingSeek = 0;
    });
    connect(m_bar, &RyVideoProgressBar::playStatus, this, &RyVideoItem::onPlayStatus);
    // The gain is kept by the player even before its sound output opens,
    // so a volume set early is not lost. 25 steps give 1.0.
    connect(m_bar, &RyVideoProgressBar::volumeSliderMoved, this, [this](int v) { m_player->setVolume(v * 0.04); });
    connect(m_player, &RyMediaPlayer::positionChanged, this, [this](qint64 pos) {
        if (m_pendingSeek == 0)
            m_bar->setProgress(pos, m_player->duration());
    });
    connect(m_player, &RyMediaPlayer::stopped, this, &RyVideoItem::onStopped);
    connect(m_player, &RyMediaPlayer::paused, this, [](bool) { qDebug() << "=========pausedd=="; });
    connect(m_player, &RyMediaPlayer::mediaStatusChanged, this, &RyVideoItem::onMediaStatusChanged);
    connect(m_player, &RyMediaPlayer::bufferProgressChanged, this, &RyVideoItem::onBufferProgress);
    connect(m_player, &RyMediaPlayer::stateChanged, this, [this](int s) {
        m_bar->setPlayChecked(s == RyMediaPlayer::StoppedState || s == RyMediaPlayer::PausedState);
    });
    connect(m_player, &RyMediaPlayer::notifyIntervalChanged, this, [this] {
        m_bar->setStepMs(m_player->notifyInterval());
        qDebug() << "notifyIntervalChanged ==========" << m_player->notifyInterval();
        const qint64 pos = m_player->position();
        m_bar->setProgress(pos > 0 ? pos : 0, m_player->duration());
    });
    connect(m_player, &RyMediaPlayer::started, this, &RyVideoItem::onStarted);
    connect(m_player, &RyMediaPlayer::error, this,
            [](const QString& e) { qDebug() << "player error ====" << e; });
    connect(m_replay, &QPushButton::clicked, this, [this] {
        m_replay->hide();
        m_player->play();
    });
}

bool RyVideoItem::isMedia() const
{
    return m_info.type == RyAirVideoInfo::VideoFile || m_info.type == RyAirVideoInfo::AudioFile;
}

bool RyVideoItem::isStatusTimerActive() const
{
    return m_statusTimer->isActive();
}

bool RyVideoItem::isGiveUpTimerActive() const
{
    return m_giveUpTimer->isActive();
}

void RyVideoItem::centre(QWidget* w)
{
    w->move((width() - w->width()) / 2, (height() - w->height()) / 2);
}

void RyVideoItem::setYuvData(QByteArray data, int width, int height)
{
    m_renderer->receive(data, width, height);
    if (m_firstFrame.exchange(false))
        QMetaObject::invokeMethod(this, "updateRect", Qt::QueuedConnection);
}

void RyVideoItem::setInfo(const RyAirVideoInfo& info, bool showFullButton)
{
    m_info = info;
    m_showFullButton = showFullButton;
    showName();
    m_renderer->setOrientation(m_info.rotate);
    if (m_info.control) {
        m_container->setCursor(Qt::BlankCursor);
        // A click on the cell gives it the keyboard, so that keys go to
        // the steered sender too.
        setFocusPolicy(Qt::ClickFocus);
        if (g_inputLink) {
            QPointer<RyVideoItem> self(this);
            g_inputLink->addControlWidget(this, m_info.id, m_renderer->videoRect(), [self](int cursor) {
                if (self)
                    QMetaObject::invokeMethod(self, "setCursorType", Qt::AutoConnection, Q_ARG(int, cursor));
            });
        }
        updateRect();
    } else {
        setFocusPolicy(Qt::NoFocus);
        if (g_inputLink)
            g_inputLink->removeControlWidget(m_info.id);
    }
}

void RyVideoItem::setCursorType(int cursor)
{
    setCursor(Qt::CursorShape(cursor));
    m_airPage->setCursor(Qt::CursorShape(cursor));
}

void RyVideoItem::updateRect()
{
    if (!m_info.id.isEmpty() && m_info.control) {
        QTimer::singleShot(200, this, [this] {
            const QRect r = m_renderer->videoRect();
            qDebug() << "videoRect ==========" << r;
            if (g_inputLink && m_info.control)
                g_inputLink->setVideoRect(m_info.id, r);
        });
    }
    if (isMedia()) {
        m_bar->setFixedWidth(width() / 2);
        m_bar->move((width() - m_bar->width()) / 2, height() - 90);
        m_bar->show();
        m_bar->raise();
    }
}

void RyVideoItem::showName()
{
    // The label grows with the name up to the cell's width less the gaps
    // before and after it; a name that does not fit is shortened at its end
    // (the label, squeezed by the cell, would cut it at both), in a run of
    // its own, by the sender's id when it shows nothing. Assistive tools get
    // the whole name.
    m_nameLabel->ensurePolished();
    const int room = qMax(m_nameLabel->minimumWidth(), width() - kNameGap - kNameTail) - 2 * kNameMargin;
    const QString name = RySenderName::shown(m_info.name, m_info.id);
    m_nameLabel->setText(RySenderName::fit(name, m_nameLabel->fontMetrics(), room));
    m_nameLabel->setAccessibleName(name);
}

void RyVideoItem::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    qDebug() << "resizeEvent ==========" << rect();
    m_container->setGeometry(rect());
    showName();
    updateRect();
    for (QWidget* overlay : {m_loading, static_cast<QWidget*>(m_replay)}) {
        if (overlay->isVisible()) {
            centre(overlay);
            overlay->show();
        }
    }
    emit rectChanged();
    if (m_info.type == RyAirVideoInfo::AudioFile)
        m_audioBack->resize(m_container->size());
}

void RyVideoItem::setPlayVideo(QString videoPath)
{
    // Stop first, so the stop of the old file does not leave its replay
    // button over the new one.
    m_player->stop();
    m_audioBack->hide();
    m_replay->hide();
    m_loading->hide();
    m_statusTimer->stop();
    m_giveUpTimer->stop();

    m_player->setFrameRate(0);
    m_player->setInterruptOnTimeout(false);
    m_player->setInterruptTimeout(30000);
    m_player->setBufferMode(RyMediaPlayer::BufferPackets);
    m_player->setBufferValue(50);

    m_path = videoPath;
    if (m_sources.allows(videoPath, m_info.id)) {
        m_player->setFile(videoPath);
    } else {
        qDebug() << "setPlayVideo refused ==========" << videoPath;
        m_player->setFile(QString());
    }

    if (m_info.type == RyAirVideoInfo::AudioFile) {
        m_audioBack->raise();
        m_audioBack->show();
        audioAvailable();
    }
}

bool RyVideoItem::audioAvailable()
{
    const QStringList devices = ryWaveOutDeviceNames();
    for (const QString& name : devices)
        qDebug() << name;
    qDebug() << "availableAudioEquipment======================" << devices.size();
    return true;
}

void RyVideoItem::onStarted()
{
    m_bar->setStepMs(m_player->notifyInterval());
    m_bar->setProgress(0, m_player->duration());
    if (!m_statusTimer->isActive())
        m_statusTimer->start();
    m_renderer->setRegionOfInterest(QRectF());
    centre(m_replay);
    m_replay->hide();
    qDebug() << "start =====" << m_player->duration() << m_renderer->size();
    emit playMedia();
    resize(width() + 1, height() + 1);
    resize(width() - 1, height() - 1);
}

void RyVideoItem::onStopped()
{
    qint64 d = m_player->duration();
    if (d <= 0)
        d = m_bar->durationMs();
    m_player->setFrameRate(0);
    m_bar->setProgress(d, d);
    if (m_statusTimer->isActive()) {
        m_statusTimer->stop();
        sendStatus();
    }
    centre(m_replay);
    m_replay->show();
    m_replay->raise();
    audioAvailable();
}

void RyVideoItem::onMediaStatusChanged()
{
    switch (m_player->mediaStatus()) {
    case RyMediaPlayer::LoadedMedia:
        m_loading->hide();
        break;
    case RyMediaPlayer::BufferingMedia:
        centre(m_loading);
        m_loading->show();
        m_loading->raise();
        if (!m_giveUpTimer->isActive())
            m_giveUpTimer->start();
        break;
    case RyMediaPlayer::BufferedMedia:
        m_loading->hide();
        m_giveUpTimer->stop();
        break;
    default:
        break;
    }
}

void RyVideoItem::onBufferProgress(qreal) {}

void RyVideoItem::giveUp()
{
    m_giveUpTimer->stop();
    emit disconnectItem(m_info.id);
    m_player->stop();
    sendStop();
    qDebug() << "timeout=======================";
}

void RyVideoItem::onPlayStatus(bool paused)
{
    if (paused) {
        m_player->pause(true);
        return;
    }
    audioAvailable();
    m_player->pause(false);
    if (m_replay->isVisible())
        m_replay->click();
}

void RyVideoItem::pauseVideo(bool pause)
{
    qDebug() << "pauseVideo -------------------" << pause;
    m_player->pause(pause);
}

QByteArray RyVideoItem::statusJson(int button) const
{
    QJsonObject o;
    o["button"] = button;
    o["playtime"] = m_bar->playTime();
    o["totaltime"] = m_bar->totalTime();
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

void RyVideoItem::sendStatus()
{
    emit sendMediaData(m_info.id, statusJson(m_bar->buttonState()));
}

void RyVideoItem::sendStop()
{
    emit stopMedia(m_info.id, statusJson(m_bar->buttonState()));
}

QByteArray RyVideoItem::mediaStatus()
{
    int button = 3;
    if (m_player->state() == RyMediaPlayer::PlayingState)
        button = 1;
    else if (m_player->state() == RyMediaPlayer::PausedState)
        button = 2;
    return statusJson(button);
}

void RyVideoItem::setMediaChangedData(const QByteArray& data)
{
    const QJsonObject msg = QJsonDocument::fromJson(data).object();
    const int type = msg.value("type").toInt(0);
    const QJsonObject body = msg.value("data").toObject();
    const QString path = body.value("path").toString();
    qDebug() << "setMediaChangedData======================" << data << path << m_path;
    if (!m_player || path != m_path)
        return;
    switch (type) {
    case 0:
        if (!m_giveUpTimer->isActive())
            m_giveUpTimer->start();
        audioAvailable();
        m_player->play();
        m_player->pause(false);
        emit playMedia();
        break;
    case 1:
        m_player->pause(true);
        break;
    case 2:
        m_player->stop();
        m_replay->hide();
        m_loading->hide();
        emit disconnectItem(m_info.id);
        break;
    case 3:
        m_bar->setVolume(m_bar->volume() - 5);
        break;
    case 4:
        m_bar->setVolume(m_bar->volume() + 5);
        break;
    case 5:
        m_player->seek(qint64(body.value("playtime").toInt()) * 1000);
        break;
    case 6:
        // Rewind and hold: back to the start, paused there.
        m_bar->setPosition(0);
        m_player->play();
        m_player->seek(0);
        m_player->pause(true);
        break;
    default:
        break;
    }
}

void RyVideoItem::on_quitButton_clicked()
{
    emit disconnectItem(m_info.id);
    m_player->stop();
    sendStop();
}

void RyVideoItem::on_fullButton_clicked()
{
    emit fullItem(m_info.id, m_fullButton->isChecked());
}

void RyVideoItem::on_menuButton_clicked()
{
    m_menu->popup(mapToGlobal(QPoint(width() - m_menu->width() - 27, height() - m_menu->height() - 86)));
}

void RyVideoItem::updateFullButton(int, int rowCount)
{
    m_fullButton->setEnabled(rowCount > 1);
    m_fullButton->setVisible(m_showFullButton);
}

void RyVideoItem::setCellCount(int count)
{
    m_cellCount = count;
    m_fullButton->setEnabled(count > 1);
}
