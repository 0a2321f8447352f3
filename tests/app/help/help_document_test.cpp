// Qt Test of the help documents: what the RTF reader's Qt sink puts into the document, and file loading.
#include "file_error.hpp"
#include "help_document.hpp"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextTable>
#include <QtTest>
#include <fstream>
#include <iterator>
#include <string>

using velmar::FillHelpDocument;
using velmar::HelpFormat;
using velmar::LoadHelpDocument;

namespace {

std::string Fixture(const char* name) {
    std::ifstream in(std::string(VELMAR_RTF_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The character format at the first occurrence of `text`.
QTextCharFormat FormatAt(const QTextDocument& document, const QString& text) {
    const QTextCursor found = document.find(text);
    if (found.isNull()) {
        qWarning() << "not found:" << text;
        return {};
    }
    QTextCursor inside(found);
    inside.setPosition(found.selectionStart() + 1);
    return inside.charFormat();
}

} // namespace

class HelpDocumentTest : public QObject {
    Q_OBJECT

private slots:
    void CyrillicTextReachesTheDocument() {
        QTextDocument document;
        QCOMPARE(FillHelpDocument(document, Fixture("cyrillic_bytes.rtf")), HelpFormat::Rtf);
        QCOMPARE(document.toPlainText(), QStringLiteral("Привет, мир!\ncafé\n"));
        QCOMPARE(FormatAt(document, "Привет").fontPointSize(), 10.0);
        QCOMPARE(FormatAt(document, "Привет").fontFamilies().toStringList(), QStringList{"Arial"});
    }

    void CharacterFormats() {
        QTextDocument document;
        FillHelpDocument(document, Fixture("formats.rtf"));
        QCOMPARE(FormatAt(document, "bold").fontWeight(), int(QFont::Bold));
        QCOMPARE(FormatAt(document, "plain").fontWeight(), int(QFont::Normal));
        QVERIFY(FormatAt(document, "italic").fontItalic());
        QVERIFY(FormatAt(document, "underline").fontUnderline());
        QVERIFY(FormatAt(document, "strike").fontStrikeOut());
        QCOMPARE(FormatAt(document, "big").fontPointSize(), 20.0);
        QCOMPARE(FormatAt(document, "red").foreground().color(), QColor(255, 0, 0));
        QVERIFY(!FormatAt(document, "plain").hasProperty(QTextFormat::ForegroundBrush));
        QCOMPARE(FormatAt(document, "marked").background().color(), QColor(255, 255, 0));
    }

    void ParagraphFormats() {
        QTextDocument document;
        FillHelpDocument(document, Fixture("paragraphs.rtf"));
        QCOMPARE(document.findBlockByNumber(0).blockFormat().alignment(), Qt::AlignHCenter);
        QCOMPARE(document.findBlockByNumber(1).blockFormat().alignment(), Qt::AlignRight);
        const QTextBlockFormat justified = document.findBlockByNumber(2).blockFormat();
        QCOMPARE(justified.alignment(), Qt::AlignJustify);
        QCOMPARE(justified.leftMargin(), 48.0);
        QCOMPARE(justified.textIndent(), -24.0);
        QCOMPARE(justified.topMargin(), 8.0);
        QCOMPARE(justified.bottomMargin(), 16.0);
        QCOMPARE(document.findBlockByNumber(3).text(), QStringLiteral("last"));
    }

    void TablesBecomeQTextTables() {
        QTextDocument document;
        FillHelpDocument(document, Fixture("table.rtf"));
        const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
        QCOMPARE(frames.size(), 1);
        auto* table = qobject_cast<QTextTable*>(frames.front());
        QVERIFY(table != nullptr);
        QCOMPARE(table->rows(), 2);
        QCOMPARE(table->columns(), 2);
        const auto cellText = [&](int row, int column) {
            const QTextTableCell cell = table->cellAt(row, column);
            QTextCursor c = cell.firstCursorPosition();
            c.setPosition(cell.lastPosition(), QTextCursor::KeepAnchor);
            return c.selectedText();
        };
        QCOMPARE(cellText(0, 0), QStringLiteral("A1"));
        QCOMPARE(cellText(0, 1), QStringLiteral("B1\u2029second"));
        QCOMPARE(cellText(1, 1), QStringLiteral("B2"));
        QCOMPARE(table->format().columnWidthConstraints().at(1).rawValue(), 2000 / 15.0);
        // No blank line appears above the table.
        QCOMPARE(document.toPlainText(), QStringLiteral("before\nA1\nB1\nsecond\nA2\nB2\nafter\n"));
    }

    void PicturesAtTheirGoalSize() {
        QTextDocument document;
        FillHelpDocument(document, Fixture("picture.rtf"));
        int images = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                if (image.isValid()) {
                    ++images;
                    QCOMPARE(image.width(), 96.0); // 1440 twips: one inch
                    QCOMPARE(image.height(), 48.0);
                    QVERIFY(!document.resource(QTextDocument::ImageResource, QUrl(image.name())).isNull());
                }
            }
        }
        QCOMPARE(images, 1);
    }

    void RussianDocumentFromLibreOffice() {
        QTextDocument document;
        FillHelpDocument(document, Fixture("libreoffice_ru.rtf"));
        const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
        QCOMPARE(frames.size(), 1);
        auto* table = qobject_cast<QTextTable*>(frames.front());
        QVERIFY(table != nullptr);
        QCOMPARE(table->rows(), 3);
        QCOMPARE(table->columns(), 2);
        QCOMPARE(FormatAt(document, "красный").foreground().color(), QColor(192, 0, 0));
        QCOMPARE(FormatAt(document, "Вход в режим").fontPointSize(), 24.0);
        const QTextCursor picture = document.find(QString(QChar::ObjectReplacementCharacter));
        QVERIFY(!picture.isNull());
        const QTextImageFormat image = picture.charFormat().toImageFormat();
        QCOMPARE(image.width(), 120.0); // 60 pixels at \picscalex200
        QCOMPARE(image.height(), 48.0);
    }

    void NotRtfIsPlainText() {
        QTextDocument document;
        QCOMPARE(FillHelpDocument(document, "Just {text}\nline 2"), HelpFormat::PlainText);
        QCOMPARE(document.toPlainText(), QStringLiteral("Just {text}\nline 2"));
        FillHelpDocument(document, "\xcf\xee\xec\xee\xf9\xfc"); // code page 1251
        QCOMPARE(document.toPlainText(), QStringLiteral("Помощь"));
    }

    void LoadReplacesTheViewsText() {
        QTemporaryDir dir;
        const std::filesystem::path path = dir.filePath("help1.rtf").toStdString();
        std::ofstream(path, std::ios::binary) << Fixture("cyrillic_unicode.rtf");
        QTextEdit view;
        view.setPlainText("  *****  Не найден  файл:    'help1.rtf'");
        QCOMPARE(LoadHelpDocument(view, path), HelpFormat::Rtf);
        QVERIFY(view.toPlainText().startsWith(QStringLiteral("Привет\n")));
        QVERIFY(view.document()->parent() == &view);
        // Typing into the view works as in any editor.
        view.moveCursor(QTextCursor::End);
        view.insertPlainText("x");
        QVERIFY(view.toPlainText().endsWith("x"));
    }

    void UnreadableFileReportsPathAndReason() {
        QTemporaryDir dir;
        const std::filesystem::path path = dir.filePath("help2.rtf").toStdString();
        std::filesystem::create_directory(path); // exists, but reading it fails even for root
        QTextEdit view;
        view.setPlainText("fallback");
        try {
            LoadHelpDocument(view, path);
            QFAIL("no error");
        } catch (const velmar::FileError& error) {
            QCOMPARE(error.code(), std::make_error_code(std::errc::is_a_directory));
            QVERIFY(QString(error.what()).contains(QString::fromStdString(path.string())));
            QVERIFY(QString(error.what()).contains("Is a directory"));
        }
        QCOMPARE(view.toPlainText(), QStringLiteral("fallback"));
    }
};

QTEST_MAIN(HelpDocumentTest)
#include "help_document_test.moc"
