// Help documents as plain text: the whole file replaces the view's content.
#include "help_loader.hpp"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>
#include <QTextEdit>

QString LoadHelpDocument(QTextEdit* view, const QString& path) {
    QFile file(path);
    const QString fullPath = QFileInfo(path).absoluteFilePath();
    if (!file.open(QIODevice::ReadOnly)) {
        return QStringLiteral("Не удаётся прочитать файл справки\n%1\n%2").arg(fullPath, file.errorString());
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return QStringLiteral("Не удаётся прочитать файл справки\n%1\n%2").arg(fullPath, file.errorString());
    }
    // Documents of that era are often in a Windows code page; text that is not UTF-8 is read as Latin-1
    // rather than dropped.
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    if (utf8.hasError()) {
        text = QString::fromLatin1(bytes);
    }
    view->setPlainText(text);
    return {};
}
