#pragma once
// The few ways the update controller and dialog speak to the user: message
// boxes and the web browser. The programs use UpdateMessageBoxes; tests put
// a recording one in its place.
#include <QString>
#include <QUrl>

class UpdateUi {
public:
    virtual ~UpdateUi() = default;
    // A critical box: title, text, one button; detail (may be empty) says why.
    virtual void critical(const QString& title, const QString& text, const QString& detail,
                          const QString& button) = 0;
    virtual void information(const QString& title, const QString& text, const QString& button) = 0;
    virtual void openUrl(const QUrl& url) = 0;
};

class UpdateMessageBoxes : public UpdateUi {
public:
    void critical(const QString& title, const QString& text, const QString& detail, const QString& button) override;
    void information(const QString& title, const QString& text, const QString& button) override;
    void openUrl(const QUrl& url) override;
};
