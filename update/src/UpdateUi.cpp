#include "UpdateUi.h"

#include <QDesktopServices>
#include <QMessageBox>
#include <QPushButton>

void UpdateMessageBoxes::critical(const QString& title, const QString& text, const QString& detail,
                                  const QString& button)
{
    QMessageBox box(QMessageBox::Critical, title, text);
    box.addButton(button, QMessageBox::AcceptRole);
    if (!detail.isEmpty())
        box.setInformativeText(detail);
    box.exec();
}

void UpdateMessageBoxes::information(const QString& title, const QString& text, const QString& button)
{
    QMessageBox box(QMessageBox::Information, title, text);
    box.addButton(button, QMessageBox::AcceptRole);
    box.exec();
}

void UpdateMessageBoxes::openUrl(const QUrl& url)
{
    QDesktopServices::openUrl(url);
}
