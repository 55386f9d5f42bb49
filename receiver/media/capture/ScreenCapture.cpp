#include "ScreenCapture.h"
#include "BgraToI420.h"
#include "DUPLICATIONMANAGER.h"
#include "GdiScreen.h"
#include "Letterbox.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRect>
#include <QSettings>
#include <QSize>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/buffer.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

bool validSize(int w, int h)
{
    return w >= 1 && w <= 8096 && h >= 1 && h <= 8096;
}

// Threads that convert one picture at once: four, fewer on a machine with fewer cores.
int convertThreads()
{
    const unsigned cores = std::thread::hardware_concurrency();
    return int(std::max(1u, std::min(4u, cores)));
}

// Our own converter takes pictures of the source's size whose chroma
// planes are exactly a quarter of the luma plane.
bool sameSizeConversion(int srcWidth, int srcHeight, int width, int height)
{
    return srcWidth == width && srcHeight == height && width % 2 == 0 && height % 2 == 0 && width >= 2
           && height >= 2;
}

// The YUV420P frame and the converter of one run, for pictures that are scaled.
struct Converter {

    AVFrame* frame = nullptr;
    AVFrame* source = nullptr; // describes the caller's BGRA image, owns nothing
    SwsContext* sws = nullptr;

    bool make(int srcWidth, int srcHeight, int width, int height)
    {
        frame = av_frame_alloc();
        if (!frame)
            return false;
        frame->format = AV_PIX_FMT_YUV420P;
        frame->width = width;
        frame->height = height;
        if (av_frame_get_buffer(frame, 32) < 0)
            return false;
        source = av_frame_alloc();
        if (!source)
            return false;
        source->format = AV_PIX_FMT_BGRA;
        source->width = srcWidth;
        source->height = srcHeight;
        // The conversion runs in slices on a few threads of its own: the same
        // picture as one thread makes, in a fraction of the capture thread's
        // time, which every picture of the cast waits for.
        sws = sws_alloc_context();
        if (!sws)
            return false;
        av_opt_set_int(sws, "srcw", srcWidth, 0);
        av_opt_set_int(sws, "srch", srcHeight, 0);
        av_opt_set_int(sws, "src_format", AV_PIX_FMT_BGRA, 0);
        av_opt_set_int(sws, "dstw", width, 0);
        av_opt_set_int(sws, "dsth", height, 0);
        av_opt_set_int(sws, "dst_format", AV_PIX_FMT_YUV420P, 0);
        av_opt_set_int(sws, "sws_flags", SWS_BICUBIC, 0);
        av_opt_set_int(sws, "threads", convertThreads(), 0);
        if (sws_init_context(sws, nullptr, nullptr) < 0) {
            sws_freeContext(sws);
            sws = nullptr;
            return false;
        }
        return true;
    }
    // Converts straight into a packed I420 picture of the frame's size
    // (Y, then U, then V, no line padding), without the frame in between.
    // Only for widths whose chroma lines are whole SIMD blocks, so that the
    // converter's wide stores end inside each line.
    bool canConvertPacked() const { return frame && frame->width % 64 == 0 && frame->height % 2 == 0; }
    bool convertPacked(const uint8_t* bgra, int stride, int srcHeight, uint8_t* out)
    {
        const int w = frame->width;
        const int h = frame->height;
        AVFrame* packed = av_frame_alloc();
        if (!packed)
            return false;
        packed->format = AV_PIX_FMT_YUV420P;
        packed->width = w;
        packed->height = h;
        packed->buf[0] = av_buffer_create(out, i420Size(w, h), [](void*, uint8_t*) {}, nullptr, 0);
        packed->data[0] = out;
        packed->data[1] = out + size_t(w) * size_t(h);
        packed->data[2] = packed->data[1] + size_t(w) * size_t(h) / 4;
        packed->linesize[0] = w;
        packed->linesize[1] = w / 2;
        packed->linesize[2] = w / 2;
        const bool ok = packed->buf[0] && convertTo(packed, bgra, stride, srcHeight);
        av_frame_free(&packed); // drops the reference; the picture stays the caller's
        return ok;
    }
    bool convert(const uint8_t* bgra, int stride, int srcHeight) { return convertTo(frame, bgra, stride, srcHeight); }
    bool convertTo(AVFrame* target, const uint8_t* bgra, int stride, int srcHeight)
    {
        if (srcHeight != source->height || !bgra || stride <= 0)
            return false;
        // A reference that frees nothing: without one the converter would
        // first copy the whole image.
        source->buf[0] = av_buffer_create(const_cast<uint8_t*>(bgra), size_t(stride) * size_t(srcHeight),
                                          [](void*, uint8_t*) {}, nullptr, AV_BUFFER_FLAG_READONLY);
        if (!source->buf[0])
            return false;
        source->data[0] = const_cast<uint8_t*>(bgra); // read only
        source->linesize[0] = stride;
        const bool ok = sws_scale_frame(sws, target, source) >= 0;
        av_buffer_unref(&source->buf[0]);
        source->data[0] = nullptr;
        return ok;
    }
    ~Converter()
    {
        if (sws)
            sws_freeContext(sws);
        if (source)
            av_frame_free(&source);
        if (frame)
            av_frame_free(&frame);
    }
};

// Converts a frame that lies where the duplication mapped it into the
// width × height picture out, then the rows under the pointer again from
// their copy with the pointer in them. A frame smaller than the picture
// (the mode changed under the capture) leaves the last picture as it was.
void convertMapped(BgraToI420& converter, const DUPLICATIONMANAGER::MappedFrame& f, int width, int height,
                   uint8_t* out)
{
    if (f.width < width || f.height < height)
        return;
    converter.convertPacked(f.image, f.pitch, width, height, out);
    const int first = f.firstPointerRow;
    const int end = std::min(f.endPointerRow, height);
    if (!f.pointerRows || end - first < 2)
        return;
    const size_t luma = size_t(width) * size_t(height);
    const size_t chromaRow = size_t(first / 2) * size_t(width / 2);
    const BgraToI420::Target band{out + size_t(first) * size_t(width), width, out + luma + chromaRow,
                                  out + luma + luma / 4 + chromaRow, width / 2};
    converter.convert(f.pointerRows, f.pitch, width, (end - first) & ~1, band);
}

// Sleeps up to ms, in short steps, while running stays set.
void sleepWhile(const std::atomic<bool>& running, Clock::time_point until)
{
    while (running.load()) {
        const auto now = Clock::now();
        if (now >= until)
            return;
        std::this_thread::sleep_for(std::min<Clock::duration>(until - now, std::chrono::milliseconds(20)));
    }
}

} // namespace

QString ScreenCapture::defaultSettingsFile()
{
    QString folder;
    if (QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    else
        folder = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath().section('/', 0, -2);
    return QDir(folder).filePath(QStringLiteral("RyConfig.ini"));
}

ScreenCapture::ScreenCapture(QObject* parent, const QString& settingsFile)
    : QThread(parent)
{
    QSettings settings(settingsFile.isEmpty() ? defaultSettingsFile() : settingsFile, QSettings::IniFormat);
    if (settings.childGroups().contains(QStringLiteral("grubtype"))) {
        m_isGdiGrub = settings.value(QStringLiteral("grubtype/gdi"), false).toBool();
    } else {
        settings.setValue(QStringLiteral("grubtype/gdi"), false);
        settings.sync();
        m_isGdiGrub = false;
    }
    qDebug() << "m_isGdiGrub ====" << m_isGdiGrub;
}

ScreenCapture::~ScreenCapture()
{
    stop();
}

void ScreenCapture::setCallback(const FrameCallback& callback)
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    m_callback = callback;
}

ScreenCapture::FrameCallback ScreenCapture::callback() const
{
    std::lock_guard<std::mutex> lock(m_callbackMutex);
    return m_callback;
}

void ScreenCapture::start(int screen, int fps, int width, int height)
{
    if (QThread::isRunning())
        return; // one capture thread at a time
    m_screen = screen;
    m_fps = std::max(1, fps);
    m_outWidth = width;
    m_outHeight = height;
    m_running.store(true);
    QThread::start(QThread::InheritPriority);
}

void ScreenCapture::stop()
{
    m_running.store(false);
    wait();
}

void ScreenCapture::run()
{
    if (m_isGdiGrub)
        runGdi();
    else
        runDuplication();
}

void ScreenCapture::runDuplication()
{
    DUPLICATIONMANAGER dm;
    if (dm.InitializeDx(m_screen) != DUPL_RETURN_SUCCESS) {
        qDebug() << "init failed";
        runGdi();
        return;
    }
    const QSize desktop(dm.desktopWidth(), dm.desktopHeight());
    int gw = 0, gh = 0;
    // The sizing grab keeps the image it takes: a still desktop gives no
    // further frame, and the picture would stay black until it changes.
    std::vector<uint8_t> first(size_t(std::max(desktop.width(), 0)) * size_t(std::max(desktop.height(), 0)) * 4);
    dm.grabFrame(first.empty() ? nullptr : first.data(), first.size(), &gw, &gh);
    QSize source = desktop;
    qDebug() << desktop << QSize(gw, gh);
    if (QSize(gw, gh) != desktop) {
        if (validSize(gw, gh)) {
            source = QSize(gw, gh);
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            gw = gh = 0;
            dm.grabFrame(nullptr, 0, &gw, &gh);
            qDebug() << "reget:" << desktop << QSize(gw, gh);
            source = validSize(gw, gh) ? QSize(gw, gh) : desktop;
        }
    }
    if (!validSize(source.width(), source.height()) || m_outWidth <= 0 || m_outHeight <= 0) {
        qDebug() << "start failed";
        return;
    }
    const int W = source.width();
    const int H = source.height();
    std::vector<uint8_t> image;
    if (first.size() == size_t(W) * size_t(H) * 4 && gw == W)
        image = std::move(first);
    else
        image.assign(size_t(W) * size_t(H) * 4, 0);
    qDebug() << "width:" << W << "height:" << H << m_outWidth << m_outHeight;

    // Columns and rows beyond the desktop (line padding of the frame) are cut off.
    const int cw = validSize(desktop.width(), desktop.height()) ? std::min(W, desktop.width()) : W;
    const int ch = validSize(desktop.width(), desktop.height()) ? std::min(H, desktop.height()) : H;

    const Letterbox box = Letterbox::compute(m_outWidth, m_outHeight, cw, ch);
    if (box.placed)
        qDebug() << "resize size:" << QRect(box.x, box.y, box.width, box.height) << W << H << m_outWidth
                 << m_outHeight;
    const int fw = box.placed ? box.width : m_outWidth;
    const int fh = box.placed ? box.height : m_outHeight;
    // A picture of the screen's own size is converted by our converter,
    // straight into the picture handed on; other sizes are scaled by swscale.
    std::unique_ptr<BgraToI420> direct;
    if (!box.placed && sameSizeConversion(cw, ch, fw, fh))
        direct = std::make_unique<BgraToI420>(convertThreads());
    Converter conv;
    if (fw <= 0 || fh <= 0 || (!direct && !conv.make(cw, ch, fw, fh))) {
        qDebug() << "start failed";
        return;
    }
    const FrameCallback cb = callback();
    const auto interval = std::chrono::microseconds(1000000 / m_fps);
    QByteArray picture;
    if (direct) {
        // Each new frame is converted where the duplication mapped it, and
        // only then released: no copy of the screen on the way. A pass
        // without a new frame sends the last picture again, first the one
        // of the sizing grab.
        // The picture's bytes are asked for at every write, so that a
        // receiver that kept a copy of an earlier picture keeps it unchanged.
        picture.resize(int(i420Size(fw, fh)));
        if (!direct->convertPacked(image.data(), 4 * W, fw, fh, reinterpret_cast<uint8_t*>(picture.data()))) {
            qDebug() << "start failed";
            return;
        }
        std::vector<uint8_t>().swap(image); // not needed any more
        while (m_running.load()) {
            const auto passStart = Clock::now();
            const int grabbed = dm.grabFrameMapped(
                [&](const DUPLICATIONMANAGER::MappedFrame& f) {
                    convertMapped(*direct, f, fw, fh, reinterpret_cast<uint8_t*>(picture.data()));
                },
                nullptr);
            if (grabbed != DUPL_RETURN_SUCCESS) {
                sleepWhile(m_running, Clock::now() + std::chrono::milliseconds(1000 / m_fps));
                continue;
            }
            if (cb)
                cb(picture, fw, fh);
            sleepWhile(m_running, passStart + interval);
        }
        return;
    }
    while (m_running.load()) {
        const auto passStart = Clock::now();
        int w = 0, h = 0;
        if (dm.grabFrame(image.data(), image.size(), &w, &h) != DUPL_RETURN_SUCCESS) {
            sleepWhile(m_running, Clock::now() + std::chrono::milliseconds(1000 / m_fps));
            continue;
        }
        if (!box.placed && conv.canConvertPacked()) {
            picture.resize(int(i420Size(fw, fh)));
            if (!conv.convertPacked(image.data(), 4 * W, ch, reinterpret_cast<uint8_t*>(picture.data()))) {
                qDebug() << "start failed";
                break;
            }
            if (cb)
                cb(picture, fw, fh);
            sleepWhile(m_running, passStart + interval);
            continue;
        }
        if (!conv.convert(image.data(), 4 * W, ch)) {
            qDebug() << "start failed";
            break;
        }
        const uint8_t* planes[3] = {conv.frame->data[0], conv.frame->data[1], conv.frame->data[2]};
        const int lines[3] = {conv.frame->linesize[0], conv.frame->linesize[1], conv.frame->linesize[2]};
        if (box.placed) {
            picture.resize(int(i420Size(m_outWidth, m_outHeight)));
            placeI420(planes, lines, fw, fh, box, m_outWidth, m_outHeight,
                      reinterpret_cast<uint8_t*>(picture.data()));
            if (cb)
                cb(picture, m_outWidth, m_outHeight);
        } else {
            picture.resize(int(i420Size(fw, fh)));
            packI420(planes, lines, fw, fh, reinterpret_cast<uint8_t*>(picture.data()));
            if (cb)
                cb(picture, fw, fh);
        }
        sleepWhile(m_running, passStart + interval);
    }
}

void ScreenCapture::runGdi()
{
    std::unique_ptr<GdiScreen> gdi = GdiScreen::create();
    int primary = 0;
    const std::vector<ScreenRect> screens = gdi->screens(&primary);
    if (screens.empty() || m_outWidth <= 0 || m_outHeight <= 0)
        return;
    const size_t index = m_screen >= 0 && size_t(m_screen) < screens.size() ? size_t(m_screen)
                                                                             : size_t(std::max(0, primary));
    const ScreenRect source = screens[std::min(index, screens.size() - 1)];
    qDebug() << "gdi grup:" << QRect(source.x, source.y, source.width, source.height);
    if (gdi->open(source) != 0)
        return;
    std::unique_ptr<BgraToI420> direct;
    if (sameSizeConversion(source.width, source.height, m_outWidth, m_outHeight))
        direct = std::make_unique<BgraToI420>(convertThreads());
    Converter conv;
    if (!direct && !conv.make(source.width, source.height, m_outWidth, m_outHeight))
        return;
    const FrameCallback cb = callback();
    QByteArray picture(int(i420Size(m_outWidth, m_outHeight)), 0);
    while (m_running.load()) {
        gdi->copyScreen();
        gdi->drawCursor();
        if (direct) {
            if (!direct->convertPacked(gdi->bits(), 4 * source.width, m_outWidth, m_outHeight,
                                       reinterpret_cast<uint8_t*>(picture.data())))
                break;
            if (cb)
                cb(picture, m_outWidth, m_outHeight);
            sleepWhile(m_running, Clock::now() + std::chrono::milliseconds(1000 / m_fps));
            continue;
        }
        if (!conv.convert(gdi->bits(), 4 * source.width, source.height))
            break;
        const uint8_t* planes[3] = {conv.frame->data[0], conv.frame->data[1], conv.frame->data[2]};
        const int lines[3] = {conv.frame->linesize[0], conv.frame->linesize[1], conv.frame->linesize[2]};
        packI420(planes, lines, m_outWidth, m_outHeight, reinterpret_cast<uint8_t*>(picture.data()));
        if (cb)
            cb(picture, m_outWidth, m_outHeight);
        sleepWhile(m_running, Clock::now() + std::chrono::milliseconds(1000 / m_fps));
    }
    gdi->close();
}
