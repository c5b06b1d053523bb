#include "app/errorreport.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMessageBox>

QString ApplicationTitleFor(const QString& executablePath)
{
    QString title = QFileInfo(executablePath).fileName();
    const qsizetype fullStop = title.indexOf(QLatin1Char('.'));
    if (fullStop >= 0)
        title.truncate(fullStop);
    if (title.isEmpty())
        return title;
    return title.left(1).toUpper() + title.mid(1).toLower();
}

QString ApplicationTitle()
{
    return ApplicationTitleFor(QCoreApplication::applicationFilePath());
}

void ShowError(QWidget* parent, const QString& message)
{
    QString text = message;
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    QMessageBox box(QMessageBox::Critical, ApplicationTitle(), text, QMessageBox::Ok, parent);
    box.exec();
}
