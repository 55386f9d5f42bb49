#include "ProgramTestProbe.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalSocket>

#include "ProgramTestSupport.h"

namespace apptest {

WidgetProbe::WidgetProbe(const QString& folder) : m_socket(folder + "/widget-probe") {}

std::vector<std::string> WidgetProbe::environment() const
{
    return {std::string("LD_PRELOAD=") + VISORRA_WIDGET_PROBE_LIBRARY,
            "VISORRA_WIDGET_PROBE=" + m_socket.toStdString()};
}

std::vector<ProbedWidget> WidgetProbe::ask(const QString& query) const
{
    std::vector<ProbedWidget> out;
    QLocalSocket socket;
    socket.connectToServer(m_socket);
    if (!socket.waitForConnected(2000))
        return out;
    socket.write(query.toUtf8() + '\n');
    socket.flush();
    QByteArray line;
    QElapsedTimer t;
    t.start();
    while (!line.endsWith('\n') && t.elapsed() < 5000) {
        if (!socket.waitForReadyRead(200) && socket.state() != QLocalSocket::ConnectedState)
            break;
        line += socket.readAll();
    }
    for (const QJsonValue& v : QJsonDocument::fromJson(line).array()) {
        const QJsonObject o = v.toObject();
        ProbedWidget w;
        w.name = o.value("name").toString();
        w.className = o.value("class").toString();
        w.text = o.value("text").toString();
        w.rect = QRect(o.value("x").toInt(), o.value("y").toInt(), o.value("w").toInt(), o.value("h").toInt());
        w.visible = o.value("visible").toBool();
        w.window = o.value("window").toBool();
        for (const QJsonValue& i : o.value("items").toArray()) {
            const QJsonObject item = i.toObject();
            w.items.push_back({item.value("text").toString(), QRect(item.value("x").toInt(), item.value("y").toInt(),
                                                                     item.value("w").toInt(), item.value("h").toInt())});
        }
        out.push_back(w);
    }
    return out;
}

std::vector<ProbedWidget> WidgetProbe::named(const QString& objectName) const
{
    return ask("name:" + objectName);
}

std::vector<ProbedWidget> WidgetProbe::ofClass(const QString& className) const
{
    return ask("class:" + className);
}

ProbedWidget WidgetProbe::waitForShown(const QString& objectName, int ms) const
{
    ProbedWidget found;
    pumpUntil(
        [&] {
            const auto shown = shownOnly(named(objectName));
            if (shown.size() != 1)
                return false;
            found = shown.front();
            return true;
        },
        ms);
    return found;
}

std::vector<ProbedWidget> shownOnly(const std::vector<ProbedWidget>& widgets)
{
    std::vector<ProbedWidget> out;
    for (const ProbedWidget& w : widgets)
        if (w.visible)
            out.push_back(w);
    return out;
}

}  // namespace apptest
