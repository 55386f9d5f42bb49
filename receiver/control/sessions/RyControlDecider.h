#pragma once
// Who decides the receiver's mouse and its outgoing screen, as the command
// protocol asks it while it dispatches commands 6, 8 and 15: one owner,
// asked by a direct call, so that no two commands are granted what only
// one of them may hold.
#include <QSize>
#include <QString>
#include <QtGlobal>

class RyControlDecider {
public:
    struct DesktopGrant {
        bool granted = false;
        int port = 0;  // the local port base this screen will go out from
        QSize size;    // the screen's size in physical pixels
    };

    virtual ~RyControlDecider() = default;

    // Command 15: may userId receive this screen (a port base is reserved
    // for it when so).
    virtual DesktopGrant grantDesktop(const QString& userId) = 0;
    // Command 6 of the sender whose command 15 was granted: may this screen
    // go out now. True reserves it: the mouse is granted nobody until it
    // stops.
    virtual bool startDesktop(const QString& userId) = 0;
    // Command 8: 0 when refused now; otherwise the ticket whose decision
    // comes later through RyAirHttp::answerMouse.
    virtual quint64 askMouse(const QString& userId) = 0;
};
