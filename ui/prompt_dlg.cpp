#include "ui/prompt_dlg.h"

#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QRegularExpression>
#include <QSettings>
#include <QStringList>
#include <QTreeView>

namespace ui {

namespace {
QtDialogPrompter& QtPrompter() {
    static QtDialogPrompter prompter;
    return prompter;
}
DialogPrompter* current = nullptr;

// Pairs of (description, patterns) of a classic filter; the patterns of one
// pair are separated by ';'.
std::vector<std::pair<QString, QStringList>> FilterPairs(const QString& classic) {
    std::vector<std::pair<QString, QStringList>> pairs;
    const QStringList parts = classic.split(QLatin1Char('|'));
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        if (parts[i].isEmpty() && parts[i + 1].isEmpty())
            break; // the closing "||"
        QStringList patterns;
        for (const QString& p : parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts))
            patterns << p.trimmed();
        pairs.emplace_back(parts[i], patterns);
    }
    return pairs;
}
} // namespace

int QtDialogPrompter::RunModal(QDialog& dialog) { return dialog.exec(); }

namespace {
// The folder of the last file chosen, kept in the program's settings file
// beside the MIDI devices so that the next run opens there too.
QSettings FolderStore() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope,
                     QStringLiteral("Local AppWizard-Generated Applications"), QStringLiteral("novodesk"));
}
const QString kLastFolderKey = QStringLiteral("FileDialogs/LastFolder");
} // namespace

QString LastFileFolder() {
    const QString folder = FolderStore().value(kLastFolderKey).toString();
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? folder : QString();
}

void RememberFileFolder(const QString& path) {
    const QString folder = QFileInfo(path).absolutePath();
    if (!folder.isEmpty())
        FolderStore().setValue(kLastFolderKey, folder);
}

QString FileDialogStartFolder() {
    const QString last = LastFileFolder();
    return last.isEmpty() ? QDir::homePath() : last;
}

void ShowFileColumnsWhole(QFileDialog& dialog) {
    // The detail view with room for every column: the name column takes
    // what the others leave, and they take what their contents need. (A
    // desktop's own file dialog, when Qt uses one, lays itself out.)
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(dialog.sizeHint().expandedTo(QSize(760, 460)));
    if (auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"))) {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        header->setSectionResizeMode(QHeaderView::ResizeToContents);
        header->setSectionResizeMode(0, QHeaderView::Stretch);
    }
}

bool QtDialogPrompter::GetFileName(const FileDialogRequest& request, QString& path) {
    QFileDialog dialog(request.owner);
    dialog.setAcceptMode(request.save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(request.save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog.setNameFilters(QtNameFilters(request.filter).split(QStringLiteral(";;")));
    dialog.setDefaultSuffix(request.defaultExtension);
    dialog.setDirectory(FileDialogStartFolder());
    ShowFileColumnsWhole(dialog);
    if (!request.overwritePrompt)
        dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    path = QFileInfo(dialog.selectedFiles().front()).absoluteFilePath();
    return true;
}

void SetDialogPrompter(DialogPrompter* prompter) { current = prompter; }

DialogPrompter& GetDialogPrompter() { return current ? *current : QtPrompter(); }

int RunModalDialog(QDialog& dialog) { return GetDialogPrompter().RunModal(dialog); }

bool PromptForFile(const FileDialogRequest& request, QString& path) {
    QString chosen;
    if (!GetDialogPrompter().GetFileName(request, chosen) || chosen.isEmpty())
        return false;
    RememberFileFolder(chosen);
    const QString& extension = request.defaultExtension;
    if (request.save) {
        path = WithDefaultExtension(chosen, extension);
        return true;
    }
    // Opening: an existing file as it is; a name typed without extension
    // finds the file with the extension in either case.
    if (QFileInfo(chosen).isFile()) {
        path = chosen;
        return true;
    }
    path = WithDefaultExtension(chosen, extension);
    const QString lower = WithDefaultExtension(chosen, extension.toLower());
    if (!QFileInfo::exists(path) && QFileInfo::exists(lower))
        path = lower;
    return true;
}

QString QtNameFilters(const QString& classicFilter) {
    QStringList filters;
    for (const auto& [description, patterns] : FilterPairs(classicFilter)) {
        // The description carries its own patterns in parentheses, which is
        // what Qt reads; they are replaced by the pattern list in both cases.
        QString name = description;
        const qsizetype open = name.indexOf(QLatin1Char('('));
        if (open >= 0)
            name = name.left(open).trimmed();
        QStringList both;
        for (const QString& p : patterns)
            for (const QString& form : {p.toLower(), p.toUpper()})
                if (!both.contains(form))
                    both << form;
        filters << QStringLiteral("%1 (%2)").arg(name, both.join(QLatin1Char(' ')));
    }
    return filters.join(QStringLiteral(";;"));
}

bool MatchesFilter(const QString& path, const QString& classicFilter) {
    const QString name = QFileInfo(path).fileName();
    for (const auto& entry : FilterPairs(classicFilter))
        for (const QString& p : entry.second) {
            const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(p),
                                        QRegularExpression::CaseInsensitiveOption);
            if (re.match(name).hasMatch())
                return true;
        }
    return false;
}

QString WithDefaultExtension(const QString& path, const QString& extension) {
    if (extension.isEmpty())
        return path;
    const QString name = QFileInfo(path).fileName();
    if (name.contains(QLatin1Char('.')))
        return path;
    return path + QLatin1Char('.') + extension;
}

} // namespace ui
