#include "ProgramTestA11y.h"

#include <QFile>
#include <QStringList>

namespace apptest {

namespace {

const char* const kLauncher = "/usr/libexec/at-spi-bus-launcher";
const char* const kPython = "/usr/bin/python3";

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
        // "x y w h name", the name with its spaces and its line breaks and
        // backslashes escaped.
        const QStringList n = line.split(' ');
        if (n.size() < 4)
            continue;
        const QString escaped = n.mid(4).join(' ');
        QString name;
        for (int i = 0; i < escaped.size(); ++i) {
            if (escaped[i] == '\\' && i + 1 < escaped.size()) {
                ++i;
                name += escaped[i] == 'n' ? QChar('\n') : escaped[i];
            } else {
                name += escaped[i];
            }
        }
        found.push_back({name, QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt())});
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
