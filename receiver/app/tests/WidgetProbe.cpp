// A reader of the receiver's widgets for the program tests, loaded into the
// real Visorra with LD_PRELOAD: with VISORRA_WIDGET_PROBE naming a local
// socket, every application object the program makes listens there, and a
// line "name:<objectName>" or "class:<class name>" is answered with one line
// of JSON: every widget of that object name (or of that class or one derived
// from it), with its place on the screen, whether it is shown, its text
// where it has one and the rows of a list. It only reads; the program's behaviour stays its own.
// It takes itself out of LD_PRELOAD at once, so that the programs the
// receiver starts (its Signalling) run without it.
#include <QAbstractItemView>
#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <cstdlib>

namespace {

QByteArray& socketName()
{
    static QByteArray name;
    return name;
}

QJsonObject describe(QWidget* w)
{
    const QPoint topLeft = w->mapToGlobal(QPoint(0, 0));
    QJsonObject o{{"name", w->objectName()},
                  {"class", QString::fromLatin1(w->metaObject()->className())},
                  {"x", topLeft.x()},
                  {"y", topLeft.y()},
                  {"w", w->width()},
                  {"h", w->height()},
                  {"visible", w->isVisible()},
                  {"window", w->isWindow()}};
    const QVariant text = w->property("text");
    if (text.isValid())
        o.insert("text", text.toString());
    // The rows of a list, each with its place.
    if (auto* view = qobject_cast<QAbstractItemView*>(w)) {
        QJsonArray items;
        if (QAbstractItemModel* model = view->model()) {
            for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
                const QModelIndex index = model->index(row, 0, view->rootIndex());
                const QRect r = view->visualRect(index);
                const QPoint at = view->viewport()->mapToGlobal(r.topLeft());
                items.append(QJsonObject{{"text", index.data().toString()},
                                         {"x", at.x()},
                                         {"y", at.y()},
                                         {"w", r.width()},
                                         {"h", r.height()}});
            }
        }
        o.insert("items", items);
    }
    return o;
}

QByteArray answer(const QByteArray& line)
{
    const QString query = QString::fromUtf8(line).trimmed();
    const bool byClass = query.startsWith(QLatin1String("class:"));
    const bool byName = query.startsWith(QLatin1String("name:"));
    const QString wanted = query.mid(query.indexOf(QLatin1Char(':')) + 1);
    QJsonArray found;
    if (byClass || byName) {
        const QByteArray className = wanted.toLatin1();
        for (QWidget* w : QApplication::allWidgets()) {
            if (byName ? w->objectName() == wanted : w->inherits(className.constData()))
                found.append(describe(w));
        }
    }
    return QJsonDocument(found).toJson(QJsonDocument::Compact) + '\n';
}

// Listens while one application object lives.
class Probe : public QObject {
public:
    Probe()
    {
        QLocalServer::removeServer(QString::fromLocal8Bit(socketName()));
        connect(&m_server, &QLocalServer::newConnection, this, [this] {
            while (QLocalSocket* s = m_server.nextPendingConnection()) {
                connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);
                connect(s, &QLocalSocket::readyRead, s, [s] {
                    while (s->canReadLine())
                        s->write(answer(s->readLine()));
                    s->flush();
                });
            }
        });
        m_server.listen(QString::fromLocal8Bit(socketName()));
    }

private:
    QLocalServer m_server;
};

QPointer<Probe>& current()
{
    static QPointer<Probe> probe;
    return probe;
}

void stopProbe()
{
    delete current().data();
}

void startProbe()
{
    if (!qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    current() = new Probe;
    // Before the application object takes its event dispatcher down; called
    // once, so it is added again for every application object.
    qAddPostRoutine(stopProbe);
}

__attribute__((constructor)) void loadProbe()
{
    const char* name = std::getenv("VISORRA_WIDGET_PROBE");
    ::unsetenv("LD_PRELOAD");
    if (!name || !*name)
        return;
    socketName() = name;
    ::unsetenv("VISORRA_WIDGET_PROBE");
    qAddPreRoutine(startProbe);
}

}  // namespace
