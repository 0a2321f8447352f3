// ParameterSetFiles: opening and saving the panel as a parameter set file from the window, with recent sets.
#pragma once

#include "parameter_set.hpp"

#include <QMessageBox>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class QAction;
class QMenu;
class QPushButton;
class QWidget;

// The answer to the question before unsaved changes would be lost.
enum class UnsavedAnswer { Save, Discard, Cancel };

// The file dialogs and the question, replaceable so that tests answer them.
struct SetDialogs {
    // The file to open, or empty when the operator cancels; folder is where the dialog starts.
    std::function<QString(QWidget* parent, const QString& folder)> openFile;
    // The file to save into, or empty when the operator cancels; suggested is a path to start from.
    std::function<QString(QWidget* parent, const QString& suggested)> saveFile;
    std::function<UnsavedAnswer(QWidget* parent, const QString& question)> askUnsaved;
};

class ParameterSetFiles : public QObject {
    Q_OBJECT

public:
    using PanelReader = std::function<velmar::PanelValues()>;
    using PanelWriter = std::function<void(const velmar::PanelValues&)>;
    using ErrorReport = std::function<void(const QString& message)>;

    // window: whose title shows the set and which carries the shortcuts; readPanel gives every value and check
    // box of the panel as it stands, writePanel shows a set's values in it, report shows an error.
    ParameterSetFiles(QWidget& window, QString baseTitle, PanelReader readPanel, PanelWriter writePanel,
                      ErrorReport report);
    ~ParameterSetFiles() override;

    void SetDialogs(::SetDialogs dialogs);
    // The button that opens the sets' menu, for the window to place.
    QPushButton* MenuButton() const { return menuButton_; }

    // Each returns true when it was done, false when the operator cancelled or an error was reported.
    bool Open();
    bool OpenFile(const QString& path);
    bool Save();
    bool SaveAs();
    // Asks before unsaved changes would be lost; true when the caller may go on.
    bool MaySetAside();
    // Before the program ends: asks only when a set file is open and the panel differs from it (the panel
    // itself is never kept between runs, so without a set there is nothing to lose); true when it may end.
    bool MayEnd();

    // The panel changed: the title shows whether it differs from the set.
    void PanelChanged();

    QString FilePath() const { return filePath_; }
    bool Modified() const;
    QStringList RecentSets() const;

private:
    bool SaveTo(const QString& path);
    void UpdateTitle();
    void RememberRecent(const QString& path);
    void FillRecentMenu();

    QWidget& window_;
    QString baseTitle_;
    PanelReader readPanel_;
    PanelWriter writePanel_;
    ErrorReport report_;
    ::SetDialogs dialogs_;
    QPushButton* menuButton_ = nullptr;
    QMenu* menu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QString filePath_;         // the set's file, empty before the first open or save
    velmar::ParameterSet set_; // as opened or last saved: the name and comment, and the panel to compare with
};

// The operator's message for a file that is not a set: the file, then what is wrong and in which field.
QString ParameterSetErrorMessage(const velmar::ParameterSetError& error);
