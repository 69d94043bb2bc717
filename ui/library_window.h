#pragma once
// The library: bulk files opened for looking inside, without a sequencer.
// Each file opens in a window of its own (a normal, resizable window in the
// program's colours and list font): its 20 songs and 64 patterns with
// number, name, size (as the lists show it), tempo, time signature, length
// in measures, tracks in use and whether every block is whole and checks
// out - a damaged item is marked, never hidden - sortable by any column,
// filtered by a search over the names; under it the picture of the
// selected song (ui/song_picture.h). The selected songs export as Standard
// MIDI Files into a folder, with or without the Ambit voice data header; the
// selected song or pattern goes into a slot of the sequencer through the
// program's one-item send (the handler the program sets).
//
// Everything is read by library::OpenBulkLibrary: the check every send
// makes, and the song-to-MIDI-file decoder.

#include "library/bulk_library.h"

#include <QList>
#include <QMainWindow>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QStandardItemModel;
class QTableView;

namespace ui {

class SongPicture;

// What the library remembers between runs: the voice data header choice
// and the folder last exported into. The program keeps them in its
// settings; tests keep them in memory.
class LibraryStore {
public:
    virtual ~LibraryStore() = default;
    virtual bool VoiceHeader() const = 0;
    virtual void SetVoiceHeader(bool add) = 0;
    virtual QString ExportFolder() const = 0;
    virtual void SetExportFolder(const QString& folder) = 0;
    // The bulk files opened last, the latest first.
    virtual QStringList RecentFiles() const = 0;
    virtual void SetRecentFiles(const QStringList& files) = 0;
};

class MemoryLibraryStore final : public LibraryStore {
public:
    bool VoiceHeader() const override { return voiceHeader; }
    void SetVoiceHeader(bool add) override { voiceHeader = add; }
    QString ExportFolder() const override { return folder; }
    void SetExportFolder(const QString& f) override { folder = f; }
    QStringList RecentFiles() const override { return recent; }
    void SetRecentFiles(const QStringList& files) override { recent = files; }
    bool voiceHeader = true; // the convert flow's default answer: add it
    QString folder;
    QStringList recent;
};

// The file dialogs of the library: several bulk files to open, a folder to
// export into. The default runs Qt's dialogs; tests answer from a script.
class LibraryPrompts {
public:
    virtual ~LibraryPrompts() = default;
    // The chosen files; empty when cancelled.
    virtual QStringList ChooseBulkFiles(QWidget* owner, const QString& startFolder);
    // The chosen folder; empty when cancelled.
    virtual QString ChooseFolder(QWidget* owner, const QString& startFolder);
    // The folder of backups to open (File > Open Folder...); empty when
    // cancelled.
    virtual QString ChooseBackupFolder(QWidget* owner, const QString& startFolder);
};

class LibraryWindow final : public QMainWindow {
    Q_OBJECT
public:
    // Columns of the table.
    enum Column { ColItem, ColName, ColSize, ColTempo, ColTime, ColMeasures, ColTracks, ColCheck, ColumnCount };

    LibraryWindow(library::BulkLibrary lib, LibraryStore& store, LibraryPrompts& prompts, QWidget* parent = nullptr);

    // Sends `item` of the bulk file `path` into the sequencer: the program
    // runs its one-song / one-pattern send, which asks for the slot.
    using SendHandler = std::function<void(const std::string& path, bulkfile::BulkItem item)>;
    // Without a handler (none set, or an empty one) nothing can be sent.
    void SetSendHandler(SendHandler handler);

    const library::BulkLibrary& Library() const { return lib_; }
    QTableView* Table() const { return table_; }
    QLineEdit* Search() const { return search_; }
    QCheckBox* VoiceHeader() const { return voiceHeader_; }
    QPushButton* ExportButton() const { return export_; }
    QPushButton* SendButton() const { return send_; }
    QLabel* Status() const { return status_; }
    SongPicture* Picture() const { return picture_; }

    // The items of the selected rows, in the table's order.
    std::vector<bulkfile::BulkItem> SelectedItems() const;
    // Writes the selected songs into a folder the user chooses; the result
    // in one message. Patterns and empty songs among the selection are
    // passed over; a song that is not whole is not written and named.
    void ExportSelected();
    // Send to NovoX...: the one selected song or pattern, when it is whole
    // (a damaged or empty item, or several selected, offer no send).
    void SendSelected();
    // File > Compare with...: asks for another bulk file and shows, in a
    // window of its own, the songs and patterns that differ between the two
    // or are in one only. Returns that window (null when cancelled or the
    // other file is no bulk file of this sequencer, which is then said).
    QWidget* CompareWithChosen();
    // The same with `other` already chosen.
    QWidget* CompareWith(const QString& other);

    // Makes `item`'s row the current and only selected one, shown; the
    // search is cleared when it hides the row.
    void SelectItem(bulkfile::BulkItem item);

signals:
    // File > Open or File > Open Folder in this window, or files dropped on
    // it.
    void openRequested();
    void openFolderRequested();
    void filesDropped(const QStringList& paths);

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    // Down in the search box goes on to the rows it left.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Fill();
    void ShowCurrent();
    void UpdateExportState();
    // The item Send to NovoX would send; number -1 when none may go.
    bulkfile::BulkItem SendableItem() const;

    library::BulkLibrary lib_;
    LibraryStore& store_;
    LibraryPrompts& prompts_;
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
    QTableView* table_;
    QLineEdit* search_;
    QCheckBox* voiceHeader_;
    QPushButton* export_;
    QPushButton* send_;
    QAction* sendAction_;
    SendHandler sendHandler_;
    QLabel* status_;
    SongPicture* picture_;
};

// A folder of backups in one list: the songs and patterns (those with data)
// of every bulk file in the folder, not in its subfolders, with file, item,
// name, size and check, sortable and filtered by a search over the names, so
// that a song is found by name across years of backups. Enter or a double
// click on a row asks for its file to open in a library window at that
// item. A file that is no bulk file of this sequencer is named in the status
// line with the reason.
class LibraryFolderWindow final : public QWidget {
    Q_OBJECT
public:
    enum Column { ColFile, ColItem, ColName, ColSize, ColCheck, ColumnCount };
    explicit LibraryFolderWindow(const QString& folder, QWidget* parent = nullptr);

    QTableView* Table() const { return table_; }
    QLineEdit* Search() const { return search_; }
    QLabel* Status() const { return status_; }
    // The file and item of the current row; path empty when there is none.
    QString CurrentFile() const;
    bulkfile::BulkItem CurrentItem() const;
    // Asks for the current row's file and item (itemRequested).
    void OpenCurrent();

signals:
    void itemRequested(const QString& path, bulkfile::BulkItem item);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QStandardItemModel* model_;
    QSortFilterProxyModel* proxy_;
    QTableView* table_;
    QLineEdit* search_;
    QLabel* status_;
};

// The library windows of the program, owned by `owner` (the main window).
class LibraryShelf final : public QObject {
    Q_OBJECT
public:
    // `prompts` null: Qt's file dialogs. The shelf owns the store.
    LibraryShelf(QWidget* owner, std::unique_ptr<LibraryStore> store, LibraryPrompts* prompts = nullptr);
    ~LibraryShelf() override;

    // Opens each file in a window of its own and shows it; a file that is
    // no bulk file of this sequencer gets its message instead ("Can't open
    // the file.", "An error found in the bulk file.", "This bulk file is
    // not for NovoX.") and no window.
    QList<LibraryWindow*> Open(const QStringList& paths);
    // File > Open: asks for files, then Open.
    QList<LibraryWindow*> OpenChosen();
    // File > Open Folder: the folder's backups in a LibraryFolderWindow,
    // whose rows open here at their item. OpenFolderChosen asks for the
    // folder first; null when cancelled.
    LibraryFolderWindow* OpenFolder(const QString& folder);
    LibraryFolderWindow* OpenFolderChosen();
    // The windows open now.
    QList<LibraryWindow*> Windows() const;
    // File > Open Recent: the last kRecentFiles bulk files opened, the
    // latest first, each opening it again; filled each time it is shown.
    QMenu* RecentMenu() const { return recent_; }
    static constexpr int kRecentFiles = 8;

    // Gives every window, open now or opened later, the program's send.
    void SetSendHandler(LibraryWindow::SendHandler handler);

    // Whether `path` names a bulk file by its suffix (.blk in any case).
    static bool HasBulkSuffix(const QString& path);

private:
    void Remember(const QString& path);
    void FillRecentMenu();

    QWidget* owner_;
    QMenu* recent_;
    std::unique_ptr<LibraryStore> store_;
    std::unique_ptr<LibraryPrompts> ownPrompts_;
    LibraryPrompts* prompts_;
    LibraryWindow::SendHandler send_;
    QList<QPointer<LibraryWindow>> windows_;
    QList<QPointer<LibraryFolderWindow>> folders_;
};

} // namespace ui
