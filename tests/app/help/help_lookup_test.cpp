// Qt Test of where the window finds its help documents, and of the documents this project ships.
#include "help_document.hpp"
#include "help_lookup.hpp"

#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextFrame>
#include <QTextTable>
#include <QtTest>
#include <fstream>

namespace fs = std::filesystem;
using velmar::FindHelpFile;
using velmar::HelpSearchFolders;

namespace {

void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "text";
}

// Restores the working directory that a test changes.
class WorkingDirectory {
public:
    explicit WorkingDirectory(const fs::path& path) : previous_(fs::current_path()) { fs::current_path(path); }
    ~WorkingDirectory() { fs::current_path(previous_); }
    WorkingDirectory(const WorkingDirectory&) = delete;
    WorkingDirectory& operator=(const WorkingDirectory&) = delete;

private:
    fs::path previous_;
};

} // namespace

class HelpLookupTest : public QObject {
    Q_OBJECT

private slots:
    // The working directory, the data directory of an install beside the program, help/ of a build tree.
    void FoldersRelativeToTheProgram() {
        QTemporaryDir root;
        const fs::path top = root.path().toStdString();
        fs::create_directories(top / "work");
        WorkingDirectory working(top / "work");
        const std::vector<fs::path> folders = HelpSearchFolders(top / "usr" / "bin");
        QCOMPARE(folders.size(), std::size_t{3});
        QCOMPARE(QString::fromStdString(folders[0].string()), QString::fromStdString(fs::current_path().string()));
        QCOMPARE(QString::fromStdString(folders[1].string()),
                 QString::fromStdString((top / "usr/share/velmar-programmer/help").string()));
        QCOMPARE(QString::fromStdString(folders[2].string()), QString::fromStdString((top / "usr/help").string()));
    }

    // Each document is taken from the first folder that has it; one that no folder has is not found.
    void FirstFolderThatHasTheFileWins() {
        QTemporaryDir root;
        const fs::path top = root.path().toStdString();
        const fs::path working = top / "work";
        const fs::path data = top / "prefix/share/velmar-programmer/help";
        const fs::path build = top / "prefix/help";
        Touch(working / "help1.rtf");
        Touch(data / "help1.rtf");
        Touch(data / "help2.rtf");
        Touch(build / "help2.rtf");
        Touch(build / "help3.rtf");
        WorkingDirectory cwd(working);
        const std::vector<fs::path> folders = HelpSearchFolders(top / "prefix/bin");

        const struct {
            const char* name;
            fs::path expected;
        } cases[] = {
            {"help1.rtf", fs::current_path() / "help1.rtf"},
            {"help2.rtf", data / "help2.rtf"},
            {"help3.rtf", build / "help3.rtf"},
            {"help4.rtf", {}},
        };
        for (const auto& c : cases) {
            const std::optional<fs::path> found = FindHelpFile(c.name, folders);
            QCOMPARE(QString::fromStdString(found.value_or(fs::path()).string()),
                     QString::fromStdString(c.expected.string()));
        }
    }

    // A link that leads nowhere is found, so that loading it reports it instead of silently taking another file.
    void DanglingLinkInTheWorkingDirectoryIsFound() {
        QTemporaryDir root;
        const fs::path top = root.path().toStdString();
        Touch(top / "share/velmar-programmer/help/help1.rtf");
        fs::create_directories(top / "work");
        fs::create_symlink(top / "nowhere.rtf", top / "work/help1.rtf");
        WorkingDirectory cwd(top / "work");
        const std::optional<fs::path> found = FindHelpFile("help1.rtf", HelpSearchFolders(top / "bin"));
        QVERIFY(found.has_value());
        QCOMPARE(QString::fromStdString(found->string()),
                 QString::fromStdString((fs::current_path() / "help1.rtf").string()));
    }

    // The shipped documents, as LibreOffice exported them, read into the help view with headings, a table and
    // (on the first page) the picture.
    void ShippedDocumentsHaveHeadingsTablesAndPicture_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("heading");
        QTest::addColumn<bool>("picture");
        QTest::newRow("help1") << "help1.rtf"
                               << "Программирование репитера по радиоканалу" << true;
        QTest::newRow("help2") << "help2.rtf"
                               << "Устанавливаемые параметры" << false;
        QTest::newRow("help3") << "help3.rtf"
                               << "Уровни сигнала" << false;
    }
    void ShippedDocumentsHaveHeadingsTablesAndPicture() {
        QFETCH(QString, name);
        QFETCH(QString, heading);
        QFETCH(bool, picture);
        QTextEdit view;
        QCOMPARE(velmar::LoadHelpDocument(view, fs::path(VELMAR_HELP_BUILD_DIR) / name.toStdString()),
                 velmar::HelpFormat::Rtf);
        view.show(); // the document is built when its view is first shown
        QTextDocument& document = *view.document();
        QVERIFY2(document.toPlainText().startsWith(heading), qPrintable(document.toPlainText().left(80)));
        // The heading stands out from the body text.
        QTextCursor start(&document);
        start.movePosition(QTextCursor::NextCharacter);
        QCOMPARE(start.charFormat().fontWeight(), int(QFont::Bold));
        int tables = 0;
        for (QTextFrame* frame : document.rootFrame()->childFrames()) {
            tables += qobject_cast<QTextTable*>(frame) != nullptr;
        }
        QVERIFY(tables >= 1);
        QCOMPARE(document.toHtml().contains("<img"), picture);
        QVERIFY(!document.toPlainText().contains(u'\uFFFD'));
    }
};

QTEST_MAIN(HelpLookupTest)
#include "help_lookup_test.moc"
