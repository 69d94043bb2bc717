#pragma once
// The prompter seam: every modal dialog run and every file dialog of the
// commands goes through the installed DialogPrompter, so that a test can
// answer them from a script (message boxes go through platform::ShowMessage
// the same way). The default prompter runs the dialogs for real.

#include <QString>

class QDialog;
class QFileDialog;
class QWidget;

namespace ui {

// A file dialog as the commands ask for it. The filter is given in the
// classic form "Bulk Files (*.blk)|*.BLK|": pairs of description and
// pattern, each ended by a bar.
struct FileDialogRequest {
    bool save = false;              // save (true) or open (false)
    QWidget* owner = nullptr;       // null: no owner window
    QString defaultExtension;       // "BLK", added to a name typed without one
    QString initialName;            // "*.BLK"
    QString filter;
    bool hideReadOnly = false;      // the classic read-only check box (none here)
    bool overwritePrompt = false;   // ask before replacing an existing file
};

class DialogPrompter {
public:
    virtual ~DialogPrompter() = default;
    // Runs `dialog` modally to its end and returns its result (a skinned
    // dialog whose initialisation is abandoned gives -1).
    virtual int RunModal(QDialog& dialog) = 0;
    // True with the chosen full path, false when the user cancelled.
    virtual bool GetFileName(const FileDialogRequest& request, QString& path) = 0;
};

// Runs the dialogs on the screen: QDialog::exec and QFileDialog.
class QtDialogPrompter final : public DialogPrompter {
public:
    int RunModal(QDialog& dialog) override;
    bool GetFileName(const FileDialogRequest& request, QString& path) override;
};

// Installs a prompter (the caller keeps ownership); nullptr restores the
// Qt one.
void SetDialogPrompter(DialogPrompter* prompter);
DialogPrompter& GetDialogPrompter();

// What the commands call.
int RunModalDialog(QDialog& dialog);
// The file dialog through the prompter. A file name without extension gets
// the default one; for an open dialog an existing file is taken as it is,
// and a name typed without extension finds the file with the extension in
// either case ("tune" opens "tune.mid" when there is no "tune.MID").
bool PromptForFile(const FileDialogRequest& request, QString& path);
// The folder of the file last chosen in a file dialog (kept across runs);
// empty when none was chosen yet or the folder is gone. File dialogs open
// there.
QString LastFileFolder();
void RememberFileFolder(const QString& path);
// Where a file dialog opens: the last folder, else the home folder (never
// the folder the program was started in).
QString FileDialogStartFolder();
// Gives a file dialog the detail view and room for its columns.
void ShowFileColumnsWhole(QFileDialog& dialog);

// The classic filter as Qt name filters, one per description, each pattern
// in its lower and upper case form so that ".blk" and ".BLK" both match:
// "Bulk Files (*.blk)|*.BLK|" -> "Bulk Files (*.blk *.BLK)".
QString QtNameFilters(const QString& classicFilter);
// Whether the file name of `path` matches a pattern of the classic filter,
// ignoring case.
bool MatchesFilter(const QString& path, const QString& classicFilter);
// `path` with "." + extension added when its file name has no extension.
QString WithDefaultExtension(const QString& path, const QString& extension);

} // namespace ui
