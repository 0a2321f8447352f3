// Russian messages for file errors and refused parameter sets.
#include "file_messages.hpp"

#include "file_error.hpp"
#include "message_language.hpp"
#include "parameter_set.hpp"

namespace {

// The reason of a file error in the operator's words: ours in Russian, the system's from the Russian catalogue (the
// common ones; any other as the system words it).
QString FileErrorReason(std::error_code code) {
    // Our own file problems get fixed Russian texts; a value of that category that matches no case
    // falls through to the steps below and, since the category is neither the generic nor the
    // system one, ends up as its category's own message.
    if (code.category() == velmar::FileProblemCategory()) {
        switch (static_cast<velmar::FileProblem>(code.value())) {
        case velmar::FileProblem::Fifo:
            return QStringLiteral("это не обычный файл, а именованный канал (FIFO); он оставлен как есть");
        case velmar::FileProblem::Device:
            return QStringLiteral("это не обычный файл, а устройство; оно оставлено как есть");
        case velmar::FileProblem::Socket:
            return QStringLiteral("это не обычный файл, а сокет; он оставлен как есть");
        case velmar::FileProblem::HelpTooLarge:
            return QStringLiteral("файл больше 16 МБ, справка такого размера не показывается");
        }
    }
    // Generic and system codes are looked up by their number alone, so both categories share one
    // set of Russian reasons.
    if (code.category() == std::generic_category() || code.category() == std::system_category()) {
        return QString::fromStdString(velmar::SystemReason(code.value()));
    }
    // Codes of any other category keep the wording their category gives, untranslated.
    return QString::fromStdString(code.message());
}

} // namespace

// Builds a message of three lines: what failed, the file's path, then the reason, e.g. "Не удаётся
// записать файл", the path, and the system's reason.
QString FileErrorMessage(const velmar::FileError& error) {
    QString what;
    switch (error.operation()) {
    case velmar::FileError::Operation::Create:
        what = QStringLiteral("Не удаётся создать файл");
        break;
    case velmar::FileError::Operation::Write:
        what = QStringLiteral("Не удаётся записать файл");
        break;
    case velmar::FileError::Operation::Close:
        what = QStringLiteral("Не удаётся завершить запись файла");
        break;
    case velmar::FileError::Operation::Read:
        what = QStringLiteral("Не удаётся прочитать файл");
        break;
    }
    // All three strings go into one arg call, which fills the placeholders in a single pass, so a
    // path or reason that itself contains "%2" or "%3" is shown as it is.
    return QStringLiteral("%1\n%2\n%3")
        .arg(what, QString::fromStdString(error.path().string()), FileErrorReason(error.code()));
}

namespace {

// Translates the English name of the expected kind of value, matched by exact text; any other
// wording is shown as the reader gave it.
QString Expected(const std::string& expected) {
    if (expected == "a whole number") {
        return QStringLiteral("целое число");
    }
    if (expected == "true or false") {
        return QStringLiteral("true или false");
    }
    if (expected == "a text in double quotes") {
        return QStringLiteral("текст в кавычках");
    }
    if (expected == "an object") {
        return QStringLiteral("объект в фигурных скобках");
    }
    return QString::fromStdString(expected);
}

} // namespace

// One reason per problem, built from the field, found and expected texts the error carries; a
// heading line and the file's path come before it.
QString ParameterSetErrorMessage(const velmar::ParameterSetError& error) {
    using Problem = velmar::ParameterSetError::Problem;
    const QString field = QString::fromStdString(error.field());
    const QString found = QString::fromStdString(error.found());
    const QString expected = QString::fromStdString(error.expected());
    QString reason;
    switch (error.problem()) {
    case Problem::TooLarge:
        // Here found and expected hold the two byte counts as text, not a field name and a value.
        reason = QStringLiteral("Размер файла %1 байт больше, чем может занимать любой набор (%2 байт).")
                     .arg(found, expected);
        break;
    case Problem::Syntax:
        // Line and column are numbers, so they are filled by two chained arg calls.
        reason = QStringLiteral("Текст файла не является записью JSON: ошибка в строке %1, столбце %2.")
                     .arg(error.line())
                     .arg(error.column());
        break;
    case Problem::NotASet:
        reason = QStringLiteral("В файле нет поля \"format\" со значением \"%1\".")
                     .arg(QString::fromUtf8(velmar::kParameterSetFormat.data(),
                                            static_cast<qsizetype>(velmar::kParameterSetFormat.size())));
        break;
    case Problem::Version:
        reason =
            QStringLiteral("Поле «%1»: версия формата %2, программа читает версию %3.").arg(field, found, expected);
        break;
    case Problem::Missing:
        reason = QStringLiteral("Нет поля «%1».").arg(field);
        break;
    case Problem::WrongType:
        // Only this case passes expected through Expected; the other cases show it as given
        // (versions, ranges, lengths).
        reason =
            QStringLiteral("Поле «%1»: значение %2, а должно быть %3.").arg(field, found, Expected(error.expected()));
        break;
    case Problem::OutOfRange:
        reason = QStringLiteral("Поле «%1»: значение %2 вне допустимого диапазона %3.").arg(field, found, expected);
        break;
    case Problem::Unknown:
        reason = QStringLiteral("Поле «%1» не входит в набор этой версии.").arg(field);
        break;
    case Problem::Duplicate:
        reason = QStringLiteral("Поле «%1» встречается больше одного раза.").arg(field);
        break;
    case Problem::TooLong:
        // Expected holds the length limit in characters here.
        reason = QStringLiteral("Поле «%1» длиннее %2 символов.").arg(field, expected);
        break;
    case Problem::ControlCharacter:
        reason = QStringLiteral("Поле «%1» содержит недопустимый управляющий символ.").arg(field);
        break;
    }
    // Same layout as file errors: heading, path, reason, each on its own line.
    return QStringLiteral("Файл не является набором параметров:\n%1\n%2")
        .arg(QString::fromStdString(error.path().string()), reason);
}
