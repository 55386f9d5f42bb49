#include "ProgramTestA11y.h"

#include "WindowsProgramX11.h"

#include <QFile>
#include <QStringList>

// Last: its macros clash with names in the Qt headers.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace apptest {

namespace {

const char* const kLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kPython = "/usr/bin/python3";

QString unescaped(const QString& escaped)
{
    QString text;
    for (int i = 0; i < escaped.size(); ++i) {
        if (escaped[i] == '\\' && i + 1 < escaped.size()) {
            ++i;
            text += escaped[i] == 'n' ? QChar('\n') : escaped[i] == 't' ? QChar('\t') : escaped[i];
        } else {
            text += escaped[i];
        }
    }
    return text;
}

// The root-relative rectangles of the viewable windows at or under w
// titled title (Qt may add the application's name after a dash) whose
// size is size.
void titled(Display* d, ::Window w, const std::string& title, const QSize& size, std::vector<QRect>* found)
{
    XWindowAttributes a;
    if (!XGetWindowAttributes(d, w, &a) || a.map_state != IsViewable)
        return;
    const std::string t = titleOf(d, w);
    const std::string dashed = title + " \u2014 ";
    if (QSize(a.width, a.height) == size && (t == title || t.compare(0, dashed.size(), dashed) == 0)) {
        int x = 0, y = 0;
        ::Window child = 0;
        XTranslateCoordinates(d, w, DefaultRootWindow(d), 0, 0, &x, &y, &child);
        found->emplace_back(x, y, a.width, a.height);
        return;
    }
    ::Window root = 0, parent = 0;
    ::Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &n)) {
        for (unsigned int i = 0; i < n; ++i)
            titled(d, children[i], title, size, found);
        if (children)
            XFree(children);
    }
}

int ignoreErrors(Display*, XErrorEvent*)
{
    return 0;
}

// Where the X server has the program's top-level window that the bus
// names title and places at busRect: the one viewable window of that
// title and size, or of several the one nearest busRect; empty when none.
QRect serverWindow(const QString& title, const QRect& busRect)
{
    if (title.isEmpty() || busRect.isEmpty())
        return QRect();
    Display* d = XOpenDisplay(env().display.c_str());
    if (!d)
        return QRect();
    auto* previous = XSetErrorHandler(ignoreErrors);  // a window that goes away meanwhile
    std::vector<QRect> found;
    titled(d, DefaultRootWindow(d), title.toStdString(), busRect.size(), &found);
    XSync(d, False);
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    QRect best;
    for (const QRect& r : found)
        if (best.isEmpty() || (r.topLeft() - busRect.topLeft()).manhattanLength() <
                                  (best.topLeft() - busRect.topLeft()).manhattanLength())
            best = r;
    return best;
}

}  // namespace

AccessibilityBus::~AccessibilityBus()
{
    if (!m_a11yAddress.empty())
        runProgram({"xprop", "-display", env().display, "-root", "-remove", "AT_SPI_BUS"}, nullptr, 5000);
    m_launcher.kill(SIGTERM);
    m_launcher.wait(3000);
    m_session.kill(SIGTERM);
    m_session.wait(3000);
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
}

bool AccessibilityBus::start()
{
    if (!haveProgram("dbus-daemon") || !haveProgram("dbus-send") || !haveProgram("xprop") || !QFile::exists(kLauncher) ||
        !QFile::exists(kPython))
        return false;
    m_dir = makeTempDir("a11y");
    const QString socket = m_dir + "/session";
    m_sessionAddress = "unix:path=" + socket.toStdString();
    const std::string logs = m_dir.toStdString();
    if (!m_session.start({"dbus-daemon", "--session", "--nofork", "--nopidfile", "--address=" + m_sessionAddress}, {},
                         logs + "/session.out", logs + "/session.err"))
        return false;
    if (!pumpUntil([&] { return QFile::exists(socket); }, 5000))
        return false;
    // The launcher names the bus on the display's root window too; the
    // destructor takes that away again, so that later programs on the same
    // display do not look for a bus that is gone.
    const std::vector<std::string> environment = {"DBUS_SESSION_BUS_ADDRESS=" + m_sessionAddress,
                                                  "DISPLAY=" + env().display, "-AT_SPI_BUS_ADDRESS"};
    if (!m_launcher.start({kLauncher, "--launch-immediately"}, environment, logs + "/launcher.out",
                          logs + "/launcher.err"))
        return false;
    return pumpUntil(
        [&] {
            QByteArray reply;
            Process ask;
            const std::string out = logs + "/address.txt";
            ask.start({"dbus-send", "--print-reply=literal", "--bus=" + m_sessionAddress, "--dest=org.a11y.Bus",
                       "/org/a11y/bus", "org.a11y.Bus.GetAddress"},
                      {}, out, "/dev/null");
            if (ask.wait(3000) != 0)
                return false;
            m_a11yAddress = readText(QString::fromStdString(out)).trimmed().toStdString();
            return !m_a11yAddress.empty();
        },
        10000);
}

std::vector<std::string> AccessibilityBus::programEnvironment() const
{
    // The session bus leads the program to the accessibility bus; the
    // switch stands for the screen reader that would turn it on.
    return {"DBUS_SESSION_BUS_ADDRESS=" + m_sessionAddress, "QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1"};
}

std::vector<AccessibilityBus::Element> AccessibilityBus::elements(const QString& role, const QString& name,
                                                                  const QString& window) const
{
    std::vector<std::string> argv = {kPython, VISORRA_SOURCE_DIR "/receiver/app/tests/a11y_find.py", "Visorra",
                                     role.toStdString(), name.toStdString()};
    if (!window.isEmpty())
        argv.push_back(window.toStdString());
    const std::string out = (m_dir + "/found.txt").toStdString();
    Process ask;
    ask.start(argv, {"AT_SPI_BUS_ADDRESS=" + m_a11yAddress}, out, (m_dir + "/find.err").toStdString());
    std::vector<Element> found;
    if (ask.wait(10000) != 0)
        return found;
    for (const QString& line : readText(QString::fromStdString(out)).split('\n', Qt::SkipEmptyParts)) {
        // "x y w h wx wy ww wh<TAB>window<TAB>name", the names escaped.
        const QStringList fields = line.split('\t');
        const QStringList n = fields.value(0).split(' ');
        if (fields.size() != 3 || n.size() != 8)
            continue;
        const QRect rect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt());
        const QRect top(n[4].toInt(), n[5].toInt(), n[6].toInt(), n[7].toInt());
        // The program's idea of where its window stands may be stale (under
        // a window manager it kept (0, 0) for a window at (239, 98)): the
        // element keeps its place within the window, the window stands
        // where the X server has it.
        const QRect onServer = serverWindow(unescaped(fields[1]), top);
        const QPoint by = onServer.isEmpty() ? QPoint() : onServer.topLeft() - top.topLeft();
        found.push_back({unescaped(fields[2]), rect.translated(by)});
    }
    return found;
}

std::vector<QRect> AccessibilityBus::find(const QString& role, const QString& name, const QString& window) const
{
    std::vector<QRect> found;
    for (const Element& e : elements(role, name, window))
        found.push_back(e.rect);
    return found;
}

QString AccessibilityBus::dump() const
{
    const std::string out = (m_dir + "/dump.txt").toStdString();
    Process ask;
    ask.start({kPython, VISORRA_SOURCE_DIR "/receiver/app/tests/a11y_find.py", "Visorra", "--dump", "-"},
              {"AT_SPI_BUS_ADDRESS=" + m_a11yAddress}, out, (m_dir + "/find.err").toStdString());
    ask.wait(10000);
    return readText(QString::fromStdString(out)) + readText(m_dir + "/find.err");
}

bool AccessibilityBus::waitFor(const QString& role, const QString& name, QRect* where, int ms,
                               const QString& window) const
{
    return pumpUntil(
        [&] {
            const std::vector<QRect> found = find(role, name, window);
            if (found.size() != 1)
                return false;
            if (where)
                *where = found.front();
            return true;
        },
        ms);
}

bool AccessibilityBus::waitGone(const QString& role, const QString& name, int ms, const QString& window) const
{
    return pumpUntil([&] { return find(role, name, window).empty(); }, ms);
}

}  // namespace apptest
