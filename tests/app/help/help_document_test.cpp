// Qt Test of the help documents: what the RTF reader's Qt sink puts into the document, and file loading.
#include "file_error.hpp"
#include "help_document.hpp"
#include "help_shapes.hpp"

#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFragment>
#include <QTextTable>
#include <QtTest>
#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

using velmar::FillHelpDocument;
using velmar::HelpFormat;
using velmar::LoadHelpDocument;

namespace {

std::string Fixture(const char* name) {
    std::ifstream in(std::string(VELMAR_RTF_FIXTURES) + "/" + name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

qsizetype CountOf(const std::string& text, std::string_view part) {
    qsizetype count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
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
        // Built and laid out when the view is first shown; until then it keeps what it held.
        QCOMPARE(view.toPlainText(), QStringLiteral("  *****  Не найден  файл:    'help1.rtf'"));
        view.show();
        QVERIFY(view.toPlainText().startsWith(QStringLiteral("Привет\n")));
        QVERIFY(view.document()->parent() == &view);
        // Typing into the view works as in any editor.
        view.moveCursor(QTextCursor::End);
        view.insertPlainText("x");
        QVERIFY(view.toPlainText().endsWith("x"));
    }

    // Loading a visible view shows the document at once; a second load replaces the first, shown or not.
    void LoadIntoAVisibleViewAndLoadAgain() {
        QTemporaryDir dir;
        const std::filesystem::path first = dir.filePath("first.txt").toStdString();
        const std::filesystem::path second = dir.filePath("second.txt").toStdString();
        std::ofstream(first) << "first";
        std::ofstream(second) << "second";
        QTextEdit view;
        LoadHelpDocument(view, first);
        LoadHelpDocument(view, second);
        view.show();
        QCOMPARE(view.toPlainText(), QStringLiteral("second"));
        LoadHelpDocument(view, first);
        QCOMPARE(view.toPlainText(), QStringLiteral("first"));
        const std::filesystem::path empty = dir.filePath("empty.txt").toStdString();
        std::ofstream(empty).close(); // an empty file
        LoadHelpDocument(view, empty);
        QCOMPARE(view.toPlainText(), QString());
    }

    // What may be at a help file's name besides a regular file of a sensible size: each is refused at once
    // with the reason, and the view keeps its text.
    void WhatIsNoHelpDocumentIsRefusedAtOnce_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("reason");
        QTest::newRow("named pipe") << "fifo"
                                    << "not a regular file but a named pipe (FIFO)";
        QTest::newRow("link to /dev/zero") << "zero"
                                           << "not a regular file but a device";
        QTest::newRow("directory") << "directory"
                                   << "Is a directory";
        QTest::newRow("20 MB file") << "large"
                                    << "larger than 16 MB";
        QTest::newRow("16 MB and a byte") << "limit+1"
                                          << "larger than 16 MB";
        QTest::newRow("no permission") << "unreadable"
                                       << "Permission denied";
    }

    void WhatIsNoHelpDocumentIsRefusedAtOnce() {
        QFETCH(QString, kind);
        QFETCH(QString, reason);
        QTemporaryDir dir;
        const std::filesystem::path path = dir.filePath("help1.rtf").toStdString();
        if (kind == "fifo") {
            QCOMPARE(::mkfifo(path.c_str(), 0666), 0);
        } else if (kind == "zero") {
            std::filesystem::create_symlink("/dev/zero", path);
        } else if (kind == "directory") {
            std::filesystem::create_directory(path);
        } else if (kind == "large" || kind == "limit+1") {
            std::ofstream(path) << "{\\rtf1 ";
            std::filesystem::resize_file(path, kind == "large" ? 20u << 20 : velmar::kMaxHelpFileBytes + 1);
        } else if (kind == "unreadable") {
            if (::geteuid() == 0) {
                QSKIP("root reads any file");
            }
            std::ofstream(path) << "x";
            std::filesystem::permissions(path, std::filesystem::perms::none);
        }
        QTextEdit view;
        view.setPlainText("fallback");
        view.show();
        try {
            LoadHelpDocument(view, path);
            QFAIL("no error");
        } catch (const velmar::FileError& error) {
            QCOMPARE(error.operation(), velmar::FileError::Operation::Read);
            QVERIFY2(QString(error.what()).contains(QString::fromStdString(path.string())), error.what());
            QVERIFY2(QString(error.what()).contains(reason), error.what());
        }
        QCOMPARE(view.toPlainText(), QStringLiteral("fallback"));
    }

    // A file of exactly the limit is read.
    void LargestHelpDocumentIsRead() {
        QTemporaryDir dir;
        const std::filesystem::path path = dir.filePath("help1.txt").toStdString();
        std::ofstream(path) << "start";
        std::filesystem::resize_file(path, velmar::kMaxHelpFileBytes); // NUL bytes, which are no text
        QTextEdit view;
        QCOMPARE(LoadHelpDocument(view, path), HelpFormat::PlainText);
        view.show();
        QCOMPARE(view.toPlainText(), QStringLiteral("start"));
    }

    // Documents shaped to be slow: all their content arrives, tables at their full size, and no block holds
    // more than about 2,000 characters or 8 pictures, so none takes long to lay out or grows immensely tall.
    // Pictures keep their proportions within a box of 1,600 pixels; past the document's bounds (400,000 pixels of
    // height shown, 32 million source pixels decoded) each one is a note in the text instead.
    void ShapesThatAreSlowElsewhereArriveWhole_data() {
        using velmar::test::HelpShape;
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("kilobytes");
        QTest::newRow("tall paragraph of lines") << int(HelpShape::TallLines) << 1024;
        QTest::newRow("tall paragraph of pictures") << int(HelpShape::TallPictures) << 512;
        QTest::newRow("large pictures") << int(HelpShape::LargePictures) << 1024;
        QTest::newRow("megabyte of tiny runs") << int(HelpShape::FormattedRuns) << 1024;
        QTest::newRow("4 MB table") << int(HelpShape::Table) << 4096;
        QTest::newRow("paragraphs") << int(HelpShape::Paragraphs) << 256;
    }

    void ShapesThatAreSlowElsewhereArriveWhole() {
        QFETCH(int, shape);
        QFETCH(int, kilobytes);
        const auto helpShape = static_cast<velmar::test::HelpShape>(shape);
        const std::string rtf = velmar::test::MakeHelpDocument(helpShape, static_cast<std::size_t>(kilobytes) << 10);
        QTextDocument document;
        QCOMPARE(FillHelpDocument(document, rtf), HelpFormat::Rtf);
        int longest = 0;
        int mostPictures = 0;
        int pictures = 0;
        double picturesHeight = 0;
        for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
            longest = std::max(longest, block.length());
            int inBlock = 0;
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextImageFormat image = it.fragment().charFormat().toImageFormat();
                if (image.isValid()) {
                    inBlock += it.fragment().length();
                    picturesHeight += image.height() * it.fragment().length();
                    QCOMPARE(image.width(), 1600.0); // 44 inches square, made to fit
                    QCOMPARE(image.height(), 1600.0);
                }
            }
            mostPictures = std::max(mostPictures, inBlock);
            pictures += inBlock;
        }
        QVERIFY2(longest <= 2001, qPrintable(QString::number(longest)));
        QVERIFY2(mostPictures <= 8, qPrintable(QString::number(mostPictures)));
        const QString text = document.toPlainText();
        switch (helpShape) {
        case velmar::test::HelpShape::TallLines:
            // Every line is there, none lost at the splits.
            QCOMPARE(document.toRawText().count(QChar::LineSeparator), CountOf(rtf, "\\line "));
            break;
        case velmar::test::HelpShape::TallPictures:
            // 1 x 1 pixel each: the bound on their height is reached first.
            QCOMPARE(pictures, 400'000 / 1600);
            QCOMPARE(pictures + text.count(QStringLiteral("[рисунок не показан]")), CountOf(rtf, "\\pict"));
            break;
        case velmar::test::HelpShape::LargePictures:
            // 1,000 x 1,000 pixels each: the bound on their decoding is reached first.
            QCOMPARE(pictures, 32);
            QCOMPARE(pictures + text.count(QStringLiteral("[рисунок не показан]")), CountOf(rtf, "\\pict"));
            QVERIFY(picturesHeight <= 400'000);
            break;
        case velmar::test::HelpShape::Table: {
            // Made of tables of at most 100 rows one under the other, which Qt lays out each in its turn.
            const int rows = static_cast<int>(CountOf(rtf, "\\row"));
            const QList<QTextFrame*> frames = document.rootFrame()->childFrames();
            QCOMPARE(frames.size(), (rows + 99) / 100);
            int seen = 0;
            for (QTextFrame* frame : frames) {
                auto* table = qobject_cast<QTextTable*>(frame);
                QVERIFY(table != nullptr);
                QVERIFY(table->rows() <= 100);
                QCOMPARE(table->columns(), 2);
                seen += table->rows();
            }
            QCOMPARE(seen, rows);
            auto* table = qobject_cast<QTextTable*>(frames.back());
            const QTextTableCell last = table->cellAt(table->rows() - 1, 0);
            QTextCursor cursor = last.firstCursorPosition();
            cursor.setPosition(last.lastPosition(), QTextCursor::KeepAnchor);
            QCOMPARE(cursor.selectedText(), QStringLiteral("Параметр %1").arg(rows - 1));
            break;
        }
        case velmar::test::HelpShape::FormattedRuns:
            QCOMPARE(text.count(u'x'), CountOf(rtf, "x")); // no "x" in the header or the format words
            break;
        case velmar::test::HelpShape::Paragraphs:
        case velmar::test::HelpShape::HugeLines: // cut: TallTextIsCutBeforeQtsLayoutStalls
            break;
        }
    }

    // Qt's layout of a help view stalls (for minutes or for good) on a line or picture that reaches 8,388,607
    // pixels, its height of an unpaged document: text that could reach it is cut before, with a note at the end.
    // Text that fits arrives whole, 460,000 lines of 10 points (6.9 million pixels) among it.
    void TallTextIsCutBeforeQtsLayoutStalls_data() {
        using velmar::test::HelpShape;
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("cut");
        const auto shape = [](HelpShape shape, std::size_t kilobytes) {
            return QByteArray::fromStdString(velmar::test::MakeHelpDocument(shape, kilobytes << 10));
        };
        QTest::newRow("460,000 lines of 10 points") << shape(HelpShape::TallLines, 3150) << false;
        QTest::newRow("60,000 lines of 100 points") << shape(HelpShape::HugeLines, 420) << true;
        // Pictures 1,600 pixels tall after 8.3 million pixels of lines: one of them reaches Qt's height.
        const std::string picture =
            R"({\pict\pngblip\picwgoal24000\pichgoal24000 )" + velmar::test::GreyPngHex(20) + "}";
        QByteArray lines = shape(HelpShape::TallLines, 3800);
        lines.chop(5); // \par}
        for (int i = 0; i < 200; ++i) {
            lines += QByteArray::fromStdString(picture);
        }
        QTest::newRow("pictures after 8.3 million pixels of lines") << lines + "\\par}" << true;
        QTest::newRow("70,000 empty paragraphs at 100 points")
            << QByteArray(R"({\rtf1\ansi{\fs200 x}\fs200\par )") + QByteArray(R"(\par )").repeated(70'000) + "}"
            << true;
        QTest::newRow("3 million lines of plain text") << QByteArray("a\n").repeated(3'000'000) << true;
    }

    void TallTextIsCutBeforeQtsLayoutStalls() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, cut);
        QTextDocument document;
        FillHelpDocument(document, std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
        document.setTextWidth(velmar::kHelpTextWidth);  // unpaged, as in the view
        const double height = document.size().height(); // lays out everything: hangs where Qt stalls
        QVERIFY2(height < 8'388'607, qPrintable(QString::number(height)));
        const QString text = document.toPlainText();
        QCOMPARE(text.endsWith(QStringLiteral("[дальше справка не показана: она слишком длинная]")), cut);
        if (!cut) {
            QCOMPARE(document.toRawText().count(QChar::LineSeparator), CountOf(bytes.toStdString(), "\\line "));
        } else {
            QVERIFY(height > 5'000'000); // what is kept, up to not far from the bound
        }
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
