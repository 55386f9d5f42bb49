#include "X11DesktopDuplication.h"
#include "DuplicationResult.h"
#include "X11ErrorTrap.h"
#include "X11Monitors.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

namespace {
constexpr int32_t kInvalidCall = int32_t(0x887A0001u);
constexpr int32_t kMoreData = int32_t(0x887A0003u);

int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}
} // namespace

std::unique_ptr<DesktopDuplication> DesktopDuplication::create()
{
    return std::make_unique<X11DesktopDuplication>();
}

struct X11DesktopDuplication::State {
    Display* display = nullptr;
    Window root = 0;
    bool outputChosen = false;
    DuplRect rect;
    bool duplicated = false;
    bool haveDamage = false;
    int damageEventBase = 0;
    Damage damage = 0;
    XImage* image = nullptr;
    XShmSegmentInfo shm{};
    bool shmAttached = false;
    bool acquired = false;
    bool firstFrame = true;
    // Pointer as last reported.
    bool pointerKnown = false;
    int pointerX = 0;
    int pointerY = 0;
    bool pointerVisible = false;
    unsigned long cursorSerial = 0;
    XFixesCursorImage* cursor = nullptr;    // of the acquired frame
    bool newShape = false;

    void freeImage()
    {
        if (shmAttached) {
            XShmDetach(display, &shm);
            shmAttached = false;
        }
        if (image) {
            image->data = nullptr; // the segment is not Xlib's to free
            XDestroyImage(image);
            image = nullptr;
        }
        if (shm.shmaddr && shm.shmaddr != reinterpret_cast<char*>(-1))
            shmdt(shm.shmaddr);
        shm = XShmSegmentInfo{};
    }
};

X11DesktopDuplication::X11DesktopDuplication()
    : d(std::make_unique<State>())
{
}

X11DesktopDuplication::~X11DesktopDuplication()
{
    if (!d->display)
        return;
    if (d->cursor)
        XFree(d->cursor);
    d->freeImage();
    if (d->damage)
        XDamageDestroy(d->display, d->damage);
    XCloseDisplay(d->display);
}

int32_t X11DesktopDuplication::createDevice()
{
    if (d->display)
        return dupres::Ok;
    d->display = XOpenDisplay(nullptr);
    if (!d->display)
        return dupres::Unsupported;
    d->root = DefaultRootWindow(d->display);
    return dupres::Ok;
}

int32_t X11DesktopDuplication::deviceRemovedReason()
{
    return d->display ? dupres::Ok : dupres::DeviceRemoved;
}

int32_t X11DesktopDuplication::queryDxgiDevice()
{
    return d->display ? dupres::Ok : kInvalidCall;
}

int32_t X11DesktopDuplication::getParentAdapter()
{
    return d->display ? dupres::Ok : kInvalidCall;
}

int32_t X11DesktopDuplication::enumOutput(int index, DuplRect* rect, std::string* name)
{
    if (!d->display)
        return kInvalidCall;
    std::vector<std::string> names;
    const std::vector<ScreenRect> monitors = x11Monitors(d->display, nullptr, &names);
    if (index < 0 || size_t(index) >= monitors.size())
        return dupres::NotFound;
    const ScreenRect& m = monitors[size_t(index)];
    d->rect = DuplRect{m.x, m.y, m.x + m.width, m.y + m.height};
    d->outputChosen = true;
    if (rect)
        *rect = d->rect;
    if (name)
        *name = names[size_t(index)];
    return dupres::Ok;
}

int32_t X11DesktopDuplication::queryOutput1()
{
    return d->outputChosen ? dupres::Ok : kInvalidCall;
}

int32_t X11DesktopDuplication::duplicateOutput(int* modeWidth, int* modeHeight)
{
    if (!d->outputChosen)
        return kInvalidCall;
    if (!XShmQueryExtension(d->display))
        return dupres::Unsupported;
    int errorBase = 0;
    if (!d->damage && XDamageQueryExtension(d->display, &d->damageEventBase, &errorBase)) {
        X11ErrorTrap trap(d->display);
        d->damage = XDamageCreate(d->display, d->root, XDamageReportNonEmpty);
        if (trap.error() != 0)
            d->damage = 0;
        d->haveDamage = d->damage != 0;
    }
    d->duplicated = true;
    d->firstFrame = true;
    if (modeWidth)
        *modeWidth = d->rect.right - d->rect.left;
    if (modeHeight)
        *modeHeight = d->rect.bottom - d->rect.top;
    return dupres::Ok;
}

int32_t X11DesktopDuplication::createStagingTexture(int width, int height)
{
    if (!d->duplicated || width <= 0 || height <= 0)
        return kInvalidCall;
    d->freeImage();
    const int screen = DefaultScreen(d->display);
    Visual* visual = DefaultVisual(d->display, screen);
    if (visual->red_mask != 0xff0000 || visual->green_mask != 0xff00 || visual->blue_mask != 0xff)
        return dupres::Unsupported;
    d->image = XShmCreateImage(d->display, visual, unsigned(DefaultDepth(d->display, screen)), ZPixmap, nullptr,
                               &d->shm, unsigned(width), unsigned(height));
    if (!d->image)
        return dupres::OutOfMemory;
    if (d->image->bits_per_pixel != 32) {
        d->freeImage();
        return dupres::Unsupported;
    }
    d->shm.shmid = shmget(IPC_PRIVATE, size_t(d->image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
    if (d->shm.shmid < 0) {
        d->freeImage();
        return dupres::OutOfMemory;
    }
    d->shm.shmaddr = static_cast<char*>(shmat(d->shm.shmid, nullptr, 0));
    shmctl(d->shm.shmid, IPC_RMID, nullptr); // goes away with its last user
    if (d->shm.shmaddr == reinterpret_cast<char*>(-1)) {
        d->shm.shmaddr = nullptr;
        d->freeImage();
        return dupres::OutOfMemory;
    }
    d->image->data = d->shm.shmaddr;
    d->shm.readOnly = False;
    X11ErrorTrap trap(d->display);
    XShmAttach(d->display, &d->shm);
    if (trap.error() != 0) {
        d->freeImage();
        return dupres::OutOfMemory;
    }
    d->shmAttached = true;
    return dupres::Ok;
}

int32_t X11DesktopDuplication::acquireNextFrame(uint32_t timeoutMs, DuplFrameInfo* info)
{
    if (!d->duplicated || !d->image)
        return dupres::AccessLost;
    if (d->acquired)
        return kInvalidCall;
    const int64_t deadline = nowMs() + timeoutMs;
    for (;;) {
        bool imageChanged = d->firstFrame || !d->haveDamage;
        while (XPending(d->display) > 0) {
            XEvent event;
            XNextEvent(d->display, &event);
            if (d->haveDamage && event.type == d->damageEventBase + XDamageNotify) {
                const auto* e = reinterpret_cast<XDamageNotifyEvent*>(&event);
                const XRectangle& a = e->area;
                if (a.x < d->rect.right && a.x + a.width > d->rect.left && a.y < d->rect.bottom
                    && a.y + a.height > d->rect.top)
                    imageChanged = true;
            }
        }
        if (d->haveDamage)
            XDamageSubtract(d->display, d->damage, 0, 0); // re-arms the report

        XFixesCursorImage* cursor = XFixesGetCursorImage(d->display);
        bool moved = false;
        bool newShape = false;
        int px = 0, py = 0;
        bool visible = false;
        if (cursor) {
            visible = cursor->x >= d->rect.left && cursor->x < d->rect.right && cursor->y >= d->rect.top
                      && cursor->y < d->rect.bottom;
            px = cursor->x - cursor->xhot - d->rect.left;
            py = cursor->y - cursor->yhot - d->rect.top;
            moved = !d->pointerKnown || px != d->pointerX || py != d->pointerY || visible != d->pointerVisible;
            newShape = !d->pointerKnown || cursor->cursor_serial != d->cursorSerial;
        }
        if (imageChanged || moved || newShape) {
            d->firstFrame = false;
            d->acquired = true;
            if (d->cursor)
                XFree(d->cursor);
            d->cursor = cursor;
            d->newShape = newShape;
            DuplFrameInfo out;
            if (cursor) {
                d->pointerKnown = true;
                d->pointerX = px;
                d->pointerY = py;
                d->pointerVisible = visible;
                d->cursorSerial = cursor->cursor_serial;
                if (moved || newShape) {
                    out.lastMouseUpdateTime = nowMs() + 1;
                    out.pointerX = px;
                    out.pointerY = py;
                    out.pointerVisible = visible;
                }
                if (newShape)
                    out.pointerShapeBufferSize = uint32_t(cursor->width) * cursor->height * 4;
            }
            if (info)
                *info = out;
            return dupres::Ok;
        }
        if (cursor)
            XFree(cursor);
        if (nowMs() >= deadline)
            return dupres::WaitTimeout;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

int32_t X11DesktopDuplication::mapFrame(const uint8_t** data, int* rowPitch)
{
    if (!d->acquired || !d->image)
        return kInvalidCall;
    X11ErrorTrap trap(d->display);
    const Bool ok = XShmGetImage(d->display, d->root, d->image, d->rect.left, d->rect.top, AllPlanes);
    if (!ok || trap.error() != 0)
        return dupres::AccessLost; // the monitor changed under the segment
    if (data)
        *data = reinterpret_cast<const uint8_t*>(d->image->data);
    if (rowPitch)
        *rowPitch = d->image->bytes_per_line;
    return dupres::Ok;
}

void X11DesktopDuplication::unmapFrame()
{
}

int32_t X11DesktopDuplication::pointerShape(uint8_t* buffer, uint32_t bufferSize, uint32_t* required,
                                            DuplShapeInfo* info)
{
    if (!d->acquired || !d->cursor)
        return kInvalidCall;
    const XFixesCursorImage* c = d->cursor;
    const uint32_t need = uint32_t(c->width) * c->height * 4;
    if (required)
        *required = need;
    if (!buffer || bufferSize < need)
        return kMoreData;
    // XFixes gives premultiplied ARGB in the low 32 bits of each long.
    for (uint32_t i = 0; i < uint32_t(c->width) * c->height; ++i) {
        const uint32_t p = uint32_t(c->pixels[i]);
        buffer[4 * i + 0] = uint8_t(p);
        buffer[4 * i + 1] = uint8_t(p >> 8);
        buffer[4 * i + 2] = uint8_t(p >> 16);
        buffer[4 * i + 3] = uint8_t(p >> 24);
    }
    if (info) {
        info->type = DuplShapeType::Color;
        info->width = c->width;
        info->height = c->height;
        info->pitch = uint32_t(c->width) * 4;
        info->hotX = c->xhot;
        info->hotY = c->yhot;
    }
    return dupres::Ok;
}

int32_t X11DesktopDuplication::releaseFrame()
{
    if (!d->acquired)
        return kInvalidCall;
    d->acquired = false;
    return dupres::Ok;
}

void X11DesktopDuplication::showMessageBox(const std::string& title, const std::string& text)
{
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}
