/*
 * Shows the songs and patterns of a bulk file in a searchable, sortable table and offers a
 * picture, export, comparison and sending for the rows picked. Each item table puts a filter proxy
 * over its model, and its rows carry their item index as data, so sorting and searching do not
 * change which item a row stands for. LibraryFolderWindow lists the items of a folder's files and
 * only asks for one to be opened. LibraryShelf does the opening: it creates the windows, answers
 * their signals, hands them the send handler and keeps the recent files.
 */
#include "ui/library_window.h"

#include "library/bulk_folder.h"
#include "library/song_export.h"
#include "platform/messagebox.h"
#include "song/song_image.h"
#include "ui/prompt_dlg.h"
#include "ui/skin.h"
#include "ui/song_picture.h"

#include <QAction>
#include <QCheckBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QStandardItemModel>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

using song::SongImage;
using bulkfile::BulkFileProblem;
using bulkfile::BulkItem;
using bulkfile::kMsgBulkFileError;
using bulkfile::kPatternCount;
using bulkfile::kSongCount;

namespace ui {

namespace {

// Sorting goes by this value and not by the text shown, which would put 10.0% before 9.5%.
constexpr int kSortRole = Qt::UserRole + 1;
constexpr int kIndexRole = Qt::UserRole + 2; // 0-19 songs, 20-83 patterns
constexpr int kPathRole = Qt::UserRole + 3;  // a folder window's row: its file

// Damaged items: the warning red of the pictures' level meters.
const QColor kDamagedText{255, 110, 80};

// Index 25 is the pattern with number 5, since the first 20 indexes are songs and numbers count
// from 0.
BulkItem ItemOfIndex(int index) {
    return index < kSongCount ? BulkItem{false, index} : BulkItem{true, index - kSongCount};
}

// The number is shown counted from 1 and with two digits, so number 5 reads 06.
QString ItemText(const BulkItem& item) {
    return QStringLiteral("%1 %2")
        .arg(item.isPattern ? QObject::tr("Pattern") : QObject::tr("Song"))
        .arg(item.number + 1, 2, 10, QLatin1Char('0'));
}

// Takes a value in whole tenths: 1204 becomes 120.4.
QString Tenths(int value) { return QStringLiteral("%1.%2").arg(value / 10).arg(value % 10); }

QStringList LocalFiles(const QMimeData* mime) {
    QStringList files;
    if (!mime) return files;
    // URLs that are not local files are left out, so a drag holding nothing else gives an empty
    // list, which the callers take as not for them.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) files << url.toLocalFile();
    return files;
}

// The table's rows in the list colours: cyan on black, black on cyan when
// selected.
void ApplyListLook(QTableView* table) {
    QPalette pal = table->palette();
    // The inactive group gets the same colours, so the list keeps its look while another window
    // has the focus.
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        pal.setColor(group, QPalette::Base, skin::ListBackground);
        pal.setColor(group, QPalette::AlternateBase, QColor(8, 20, 22));
        pal.setColor(group, QPalette::Text, skin::ListText);
        pal.setColor(group, QPalette::Highlight, skin::ListSelectedBackground);
        pal.setColor(group, QPalette::HighlightedText, skin::ListSelectedText);
    }
    table->setPalette(pal);
    table->setFont(MakeListFont());
}

// The model's rows sorted by their sort values and filtered by the search
// box on the names in `nameColumn`, in any case.
QSortFilterProxyModel* NameFilter(QStandardItemModel* model, int nameColumn, QObject* parent) {
    auto* proxy = new QSortFilterProxyModel(parent);
    proxy->setSourceModel(model);
    proxy->setSortRole(kSortRole);
    proxy->setFilterKeyColumn(nameColumn);
    proxy->setFilterCaseSensitivity(Qt::CaseInsensitive);
    return proxy;
}

// A list of songs and patterns: sortable by its headers, whole rows
// selected, read-only, one line of the list font a row, moved through with
// the arrow keys (Tab leaves it).
QTableView* ItemTable(QSortFilterProxyModel* proxy, const QString& objectName,
                      QAbstractItemView::SelectionMode selection, QWidget* parent) {
    auto* table = new QTableView(parent);
    table->setObjectName(objectName);
    table->setModel(proxy);
    table->setSortingEnabled(true);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(selection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(true);
    table->setTabKeyNavigation(false);
    table->verticalHeader()->hide();
    table->verticalHeader()->setDefaultSectionSize(QFontMetrics(MakeListFont()).height() + 6);
    table->horizontalHeader()->setStretchLastSection(true);
    ApplyListLook(table);
    return table;
}

// Down in the search box moves into the list, at its first row when none is
// current yet; true when the key was taken.
bool DownIntoTable(QEvent* event, QTableView* table) {
    if (event->type() != QEvent::KeyPress || static_cast<QKeyEvent*>(event)->key() != Qt::Key_Down) return false;
    table->setFocus();
    // A row that is already current is kept, so moving between the search box and the list does
    // not lose the place.
    if (table->model()->rowCount() > 0 && !table->currentIndex().isValid()) table->selectRow(0);
    return true;
}

} // namespace

// --- The dialogs -------------------------------------------------------------------

QStringList LibraryPrompts::ChooseBulkFiles(QWidget* owner, const QString& startFolder) {
    QFileDialog dialog(owner, QObject::tr("Open"), startFolder, QtNameFilters(QStringLiteral("Bulk Files (*.blk)|*.BLK|")));
    dialog.setFileMode(QFileDialog::ExistingFiles);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    ShowFileColumnsWhole(dialog);
    // A cancelled dialog gives an empty list, which the callers take as nothing to do.
    if (dialog.exec() != QDialog::Accepted) return {};
    return dialog.selectedFiles();
}

QString LibraryPrompts::ChooseFolder(QWidget* owner, const QString& startFolder) {
    // Qt returns an empty string on cancel, and ExportSelected ends there without writing
    // anything.
    return QFileDialog::getExistingDirectory(owner, QObject::tr("Export into folder"), startFolder);
}

QString LibraryPrompts::ChooseBackupFolder(QWidget* owner, const QString& startFolder) {
    return QFileDialog::getExistingDirectory(owner, QObject::tr("Open Folder"), startFolder);
}

// --- The window ----------------------------------------------------------------------

LibraryWindow::LibraryWindow(library::BulkLibrary lib, LibraryStore& store, LibraryPrompts& prompts, QWidget* parent)
    : QMainWindow(parent), lib_(std::move(lib)), store_(store), prompts_(prompts) {
    setObjectName(QStringLiteral("libraryWindow"));
    setWindowFlag(Qt::Window);
    // Closing deletes the window, which is why the shelf keeps it in a QPointer that turns null by
    // itself.
    setAttribute(Qt::WA_DeleteOnClose);
    setAcceptDrops(true);
    const QString fileName = QFileInfo(QString::fromStdString(lib_.path)).fileName();
    setWindowTitle(tr("%1 - NOVODESK Library").arg(fileName));
    skin::ApplyDialogLook(this);

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(8, 8, 8, 8);

    auto* top = new QHBoxLayout;
    search_ = new QLineEdit(central);
    search_->setObjectName(QStringLiteral("librarySearch"));
    search_->setPlaceholderText(tr("Search names"));
    search_->setClearButtonEnabled(true);
    top->addWidget(search_, 1);
    voiceHeader_ = new QCheckBox(QStringLiteral("Ambit voice data header"), central);
    voiceHeader_->setObjectName(QStringLiteral("libraryVoiceHeader"));
    // Set before toggled is connected further down, so taking over the stored value does not write
    // it back to the store.
    voiceHeader_->setChecked(store_.VoiceHeader());
    top->addWidget(voiceHeader_);
    export_ = new QPushButton(tr("Export as SMF..."), central);
    export_->setObjectName(QStringLiteral("libraryExport"));
    export_->setStyleSheet(skin::ButtonStyle());
    top->addWidget(export_);
    send_ = new QPushButton(tr("Send to NovoX..."), central);
    send_->setObjectName(QStringLiteral("librarySend"));
    send_->setStyleSheet(skin::ButtonStyle());
    top->addWidget(send_);
    layout->addLayout(top);

    model_ = new QStandardItemModel(0, ColumnCount, this);
    // The labels stand in the same order as the cell calls in Fill; a column added in one place
    // has to be added in the other.
    model_->setHorizontalHeaderLabels({tr("Item"), tr("Name"), tr("Size"), tr("Tempo"), tr("Time"), tr("Measures"),
                                       tr("Tracks"), tr("Check")});
    proxy_ = NameFilter(model_, ColName, this);

    auto* splitter = new QSplitter(Qt::Vertical, central);
    table_ = ItemTable(proxy_, QStringLiteral("libraryTable"), QAbstractItemView::ExtendedSelection, splitter);
    picture_ = new SongPicture(splitter);
    splitter->addWidget(table_);
    splitter->addWidget(picture_);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);

    status_ = new QLabel(central);
    status_->setObjectName(QStringLiteral("libraryStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);
    setCentralWidget(central);

    QMenu* file = menuBar()->addMenu(tr("&File"));
    QAction* open = file->addAction(tr("&Open..."));
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    connect(open, &QAction::triggered, this, &LibraryWindow::openRequested);
    QAction* openFolder = file->addAction(tr("Open &Folder..."));
    openFolder->setObjectName(QStringLiteral("libraryOpenFolderAction"));
    connect(openFolder, &QAction::triggered, this, &LibraryWindow::openFolderRequested);
    QAction* exportAction = file->addAction(tr("&Export as SMF..."));
    exportAction->setObjectName(QStringLiteral("libraryExportAction"));
    exportAction->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
    connect(exportAction, &QAction::triggered, this, &LibraryWindow::ExportSelected);
    // Kept as a member because UpdateExportState switches it together with the button.
    sendAction_ = file->addAction(tr("&Send to NovoX..."));
    sendAction_->setObjectName(QStringLiteral("librarySendAction"));
    connect(sendAction_, &QAction::triggered, this, &LibraryWindow::SendSelected);
    QAction* compare = file->addAction(tr("Co&mpare with..."));
    compare->setObjectName(QStringLiteral("libraryCompareAction"));
    connect(compare, &QAction::triggered, this, [this] { CompareWithChosen(); });
    file->addSeparator();
    QAction* close = file->addAction(tr("&Close"));
    close->setShortcut(QKeySequence::Close);
    connect(close, &QAction::triggered, this, &QWidget::close);
    QAction* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        search_->setFocus();
        search_->selectAll();
    });
    // The action is in no menu; adding it to the window is what makes its shortcut work.
    addAction(find);

    // As a fixed string, dots, stars and brackets typed in the box are searched for as they stand.
    connect(search_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        table_->setFocus();
        if (proxy_->rowCount() > 0 && !table_->currentIndex().isValid()) table_->selectRow(0);
    });
    connect(voiceHeader_, &QCheckBox::toggled, this, [this](bool on) { store_.SetVoiceHeader(on); });
    connect(export_, &QPushButton::clicked, this, &LibraryWindow::ExportSelected);
    connect(send_, &QPushButton::clicked, this, &LibraryWindow::SendSelected);

    Fill();
    // The selection model belongs to the model set in ItemTable; setting another model later would
    // replace it and lose these connections. They are made before selectRow(0), so the first row's
    // picture comes about in the same way as every later one.
    connect(table_->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { ShowCurrent(); });
    connect(table_->selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] { UpdateExportState(); });
    table_->sortByColumn(ColItem, Qt::AscendingOrder);
    table_->resizeColumnsToContents();
    table_->selectRow(0);
    table_->setFocus();
    UpdateExportState();
    resize(900, 640);
}

void LibraryWindow::Fill() {
    // All 84 items get a row here, empty ones included, whereas the folder window leaves those
    // out.
    for (int index = 0; index < kSongCount + kPatternCount; ++index) {
        const library::LibraryItem& item = lib_.Item(ItemOfIndex(index));
        const library::ItemState state = item.State();
        QList<QStandardItem*> row;
        // Each call appends the next column, so the order of the calls is the order of the
        // columns. Every cell holds the item index, so it can be read from whichever column is at
        // hand.
        auto cell = [&](const QString& text, const QVariant& sortKey) {
            auto* c = new QStandardItem(text);
            c->setData(sortKey, kSortRole);
            c->setData(index, kIndexRole);
            row << c;
        };
        cell(ItemText(item.item), index);
        // The upper-case sort key makes sorting ignore case, as the search does.
        cell(QString::fromLatin1(item.name.c_str()), QString::fromLatin1(item.name.c_str()).toUpper());
        cell(Tenths(item.size) + QLatin1Char('%'), item.size);
        const bool described = item.described;
        const auto& p = item.song;
        // Rows without a value sort after those with one.
        cell(described && p.tempo > 0 ? Tenths(p.tempo) : QString(), described && p.tempo > 0 ? p.tempo : INT32_MAX);
        // The signature sorts by its numerator first: 3/4 gives 304, 4/4 gives 404 and 6/8 gives
        // 608.
        cell(described ? QStringLiteral("%1/%2").arg(p.signature.numerator).arg(p.signature.denominator) : QString(),
             described ? p.signature.numerator * 100 + p.signature.denominator : INT32_MAX);
        cell(described ? QString::number(p.measures) : QString(), described ? p.measures : INT32_MAX);
        // The cell shows the list of tracks but sorts by how many there are.
        cell(described ? QString::fromStdString(p.TrackList()) : QString(), described ? p.TrackCount() : INT32_MAX);
        QString check;
        switch (state) {
        case library::ItemState::Empty: check = tr("empty"); break;
        case library::ItemState::Whole: check = tr("ok"); break;
        case library::ItemState::Damaged:
            check = tr("DAMAGED: %1").arg(QString::fromStdString(item.StateText()));
            break;
        }
        // Rows sort by state and within a state in item order: the index is at most 83, so it
        // never reaches into the next state's thousand.
        cell(check, static_cast<int>(state) * 1000 + index);
        QStringList problems;
        for (const BulkFileProblem& problem : item.problems) problems << QString::fromStdString(problem.Text());
        for (QStandardItem* c : row) {
            if (state == library::ItemState::Damaged) {
                c->setForeground(kDamagedText);
                c->setToolTip(problems.join(QLatin1Char('\n')));
            } else if (state == library::ItemState::Empty) {
                c->setForeground(skin::FreeMemoryText);
            }
        }
        model_->appendRow(row);
    }

    status_->setToolTip(QString::fromStdString(lib_.path));
    QString status = tr("%1: %2 records, free memory %3%")
                         .arg(QFileInfo(QString::fromStdString(lib_.path)).fileName())
                         .arg(lib_.check.records)
                         .arg(Tenths(lib_.freeMemory));
    int damaged = 0;
    // The comparison counts as 0 or 1, so the sum is the number of damaged items.
    for (const auto& s : lib_.songs) damaged += s.State() == library::ItemState::Damaged;
    for (const auto& p : lib_.patterns) damaged += p.State() == library::ItemState::Damaged;
    if (damaged > 0) status += tr("; %n item(s) damaged", nullptr, damaged);
    // Problems of the file as a whole go into the status line; those of a single damaged item are
    // in the tooltip of its row.
    for (const BulkFileProblem& problem : lib_.FileProblems())
        status += QStringLiteral("; ") + QString::fromStdString(problem.Text());
    status_->setText(status);
}

std::vector<BulkItem> LibraryWindow::SelectedItems() const {
    std::vector<BulkItem> items;
    QModelIndexList rows = table_->selectionModel()->selectedRows(ColItem);
    // selectedRows promises no order. Sorted by view row, the items come in the order the table
    // shows at the moment, which depends on the column it is sorted by.
    std::sort(rows.begin(), rows.end(), [](const QModelIndex& a, const QModelIndex& b) { return a.row() < b.row(); });
    for (const QModelIndex& row : rows) items.push_back(ItemOfIndex(row.data(kIndexRole).toInt()));
    return items;
}

void LibraryWindow::UpdateExportState() {
    bool songs = false;
    // One song with data is enough, because ExportSelected passes over the patterns and empty
    // songs selected along with it.
    for (const BulkItem& item : SelectedItems())
        songs = songs || (!item.isPattern && lib_.Item(item).blocks > 0);
    export_->setEnabled(songs);
    const bool sendable = SendableItem().number >= 0;
    send_->setEnabled(sendable);
    sendAction_->setEnabled(sendable);
}

void LibraryWindow::SetSendHandler(SendHandler handler) {
    sendHandler_ = std::move(handler);
    // Without a handler SendableItem finds nothing to send, so setting or removing one changes the
    // state of the controls.
    UpdateExportState();
}

// Asks for a handler and exactly one selected item that is whole. Anything else gives a default
// BulkItem, which the callers recognise by a number below 0.
BulkItem LibraryWindow::SendableItem() const {
    const std::vector<BulkItem> selected = SelectedItems();
    // A damaged item is refused by the send's check anyway; an empty one
    // has nothing to send.
    if (!sendHandler_ || selected.size() != 1 || lib_.Item(selected[0]).State() != library::ItemState::Whole)
        return {};
    return selected[0];
}

void LibraryWindow::SendSelected() {
    // Worked out anew by the same method that enables the controls, so a call from elsewhere meets
    // the same conditions.
    const BulkItem item = SendableItem();
    if (item.number < 0) return;
    // Copies: the handler runs the send's modal dialogs, and nothing of this
    // window is needed while they run.
    const SendHandler handler = sendHandler_;
    const std::string path = lib_.path;
    handler(path, item);
}

void LibraryWindow::ShowCurrent() {
    // The picture follows the current row, of which there is at most one, and not the selection,
    // which may hold many.
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) {
        picture_->Clear(tr("Select a song to see it."));
        return;
    }
    const BulkItem id = ItemOfIndex(current.data(kIndexRole).toInt());
    const library::LibraryItem& item = lib_.Item(id);
    const QString title = ItemText(id) + (item.name.empty() ? QString() : QStringLiteral("  ") + QString::fromLatin1(item.name.c_str()));
    if (id.isPattern) {
        picture_->Clear(tr("%1: a pattern has no song picture.").arg(title));
        return;
    }
    // Tested before loading, so an empty song gets its own text and not the one for a failed
    // decoding.
    if (item.blocks == 0) {
        picture_->Clear(tr("%1 is empty.").arg(title));
        return;
    }
    SongImage image;
    library::SongProperties properties;
    library::SongNotes notes;
    // LoadSong comes first because DescribeSong reads the image it fills. If either fails, a text
    // takes the place of the picture.
    if (!lib_.LoadSong(id.number, image) || !library::DescribeSong(image, properties, &notes)) {
        picture_->Clear(tr("%1 could not be decoded.").arg(title));
        return;
    }
    // A damaged song that can still be decoded is drawn all the same, with its state added to the
    // title.
    picture_->SetSong(item.State() == library::ItemState::Damaged ? title + tr("  (DAMAGED)") : title, properties, notes);
}

void LibraryWindow::ExportSelected() {
    std::vector<int> songs;
    for (const BulkItem& item : SelectedItems())
        if (!item.isPattern && lib_.Item(item).blocks > 0) songs.push_back(item.number);
    // The menu entry is not switched off with the button, so an export without a usable song ends
    // here, before the folder is asked for.
    if (songs.empty()) return;
    // The selection comes in the table's order, which may be by name or tempo; sorted, the files
    // are written and reported in song order.
    std::sort(songs.begin(), songs.end());
    QString start = store_.ExportFolder();
    // A remembered folder that no longer exists is passed over in favour of the folder the bulk
    // file is in.
    if (start.isEmpty() || !QFileInfo(start).isDir()) start = QFileInfo(QString::fromStdString(lib_.path)).absolutePath();
    const QString folder = prompts_.ChooseFolder(this, start);
    if (folder.isEmpty()) return;
    // Stored only after a choice was made, so a cancelled dialog leaves the earlier folder in
    // place.
    store_.SetExportFolder(folder);
    const bool voiceHeader = voiceHeader_->isChecked();

    QStringList written, failed;
    // A song that fails does not stop the others; the outcomes are collected and shown in one
    // message at the end.
    for (const int song : songs) {
        const library::SongExport result = library::ExportSong(lib_, song, folder.toStdString(), voiceHeader, false);
        const QString name = QFileInfo(QString::fromStdString(result.path)).fileName();
        switch (result.result) {
        case library::SongExport::Result::Written: written << name; break;
        case library::SongExport::Result::NotWhole:
            failed << tr("Song %1 is not whole and was not written.").arg(song + 1, 2, 10, QLatin1Char('0'));
            break;
        case library::SongExport::Result::Failed:
            failed << tr("%1 could not be written: %2").arg(name, QString::fromStdString(result.error.Text()));
            break;
        // Songs without blocks were left out above, so this outcome is not worth a line in the
        // message.
        case library::SongExport::Result::Empty: break;
        }
    }
    QString text = tr("%n Standard MIDI File(s) written into %1", nullptr, static_cast<int>(written.size()))
                       .arg(QDir::toNativeSeparators(folder));
    // With nothing written the sentence ends in a full stop; otherwise a colon leads into the file
    // names, one on each line.
    text += written.isEmpty() ? QStringLiteral(".") : QStringLiteral(":\n") + written.join(QLatin1Char('\n'));
    if (!failed.isEmpty()) text += QStringLiteral("\n\n") + failed.join(QLatin1Char('\n'));
    platform::ShowMessage(this, text.toStdString());
}

QWidget* LibraryWindow::CompareWithChosen() {
    const QStringList files =
        prompts_.ChooseBulkFiles(this, QFileInfo(QString::fromStdString(lib_.path)).absolutePath());
    // The dialog lets the user pick several files, but only the first is compared.
    return files.isEmpty() ? nullptr : CompareWith(files.first());
}

QWidget* LibraryWindow::CompareWith(const QString& other) {
    // This library lives only as long as the call: the table receives finished texts made from it,
    // so the window does not need it afterwards.
    const library::BulkLibrary b = library::OpenBulkLibrary(other.toStdString());
    if (!b.Usable()) {
        // There may be no specific reason to give; a null refusal is replaced by the general
        // message.
        const char* refusal = b.check.Refusal(nullptr);
        platform::ShowMessage(this, refusal ? refusal : kMsgBulkFileError);
        return nullptr;
    }
    const QString nameA = QFileInfo(QString::fromStdString(lib_.path)).fileName();
    const QString nameB = QFileInfo(other).fileName();
    // On screen it is a window of its own, but this window is its parent, so it is destroyed
    // together with the library window if it was not closed before.
    auto* window = new QWidget(this, Qt::Window);
    window->setObjectName(QStringLiteral("libraryCompare"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowTitle(tr("%1 and %2 - NOVODESK Library").arg(nameA, nameB));
    skin::ApplyDialogLook(window);
    auto* layout = new QVBoxLayout(window);
    auto* heading = new QLabel(tr("A: %1\nB: %2").arg(QString::fromStdString(lib_.path), other), window);
    layout->addWidget(heading);
    auto* model = new QStandardItemModel(0, 3, window);
    model->setHorizontalHeaderLabels({tr("Item"), tr("Difference"), tr("Check (A / B)")});
    for (const library::ItemDifference& d : library::CompareLibraries(lib_, b)) {
        // Equal items get no row, so the row count is also the number of differences that the
        // summary reports.
        if (d.difference == library::Difference::Same) continue;
        const QString state = QStringLiteral("%1 / %2")
                                  .arg(QString::fromStdString(lib_.Item(d.item).StateText()),
                                       QString::fromStdString(b.Item(d.item).StateText()));
        model->appendRow({new QStandardItem(QString::fromLatin1(d.Label(lib_, b).c_str())),
                          new QStandardItem(QString::fromLatin1(d.What(lib_, b).c_str())),
                          new QStandardItem(state)});
    }
    auto* table = new QTableView(window);
    table->setObjectName(QStringLiteral("libraryCompareTable"));
    table->setModel(model);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    ApplyListLook(table);
    table->resizeColumnsToContents();
    layout->addWidget(table, 1);
    auto* summary = new QLabel(model->rowCount() == 0 ? tr("The two files hold the same songs and patterns.")
                                                      : tr("%n song(s) or pattern(s) differ.", nullptr, model->rowCount()),
                               window);
    summary->setObjectName(QStringLiteral("libraryCompareSummary"));
    layout->addWidget(summary);
    window->resize(760, 420);
    window->show();
    return window;
}

void LibraryWindow::SelectItem(BulkItem item) {
    // The reverse of ItemOfIndex: the pattern with number 5 gives 20 + 5 = 25.
    const int index = item.isPattern ? kSongCount + item.number : item.number;
    auto row = [&] {
        // The proxy is searched and not the model, because the table counts its rows as the proxy
        // does, after sorting and filtering.
        for (int r = 0; r < proxy_->rowCount(); ++r)
            if (proxy_->index(r, ColItem).data(kIndexRole).toInt() == index) return r;
        return -1;
    };
    // The item may be hidden by the search. Clearing the box resets the filter at once through
    // textChanged, so the second look sees all rows.
    if (row() < 0) search_->clear();
    const int r = row();
    if (r < 0) return;
    table_->selectRow(r);
    table_->scrollTo(proxy_->index(r, ColItem));
}

bool LibraryWindow::eventFilter(QObject* watched, QEvent* event) {
    // Only the Down key is kept from the search box; typing and everything else goes on as usual.
    if (watched == search_ && DownIntoTable(event, table_)) return true;
    return QMainWindow::eventFilter(watched, event);
}

void LibraryWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Qt delivers a drop only after the drag was accepted here, so one without local files cannot
    // be dropped at all.
    if (!LocalFiles(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void LibraryWindow::dropEvent(QDropEvent* event) {
    const QStringList files = LocalFiles(event->mimeData());
    if (files.isEmpty()) return;
    event->acceptProposedAction();
    // The window does not open files itself; the shelf is connected to this signal and does.
    emit filesDropped(files);
}

// --- A folder of backups -------------------------------------------------------------

LibraryFolderWindow::LibraryFolderWindow(const QString& folder, QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("libraryFolder"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(tr("%1 - NOVODESK Library").arg(QDir::toNativeSeparators(folder)));
    skin::ApplyDialogLook(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    search_ = new QLineEdit(this);
    search_->setObjectName(QStringLiteral("libraryFolderSearch"));
    search_->setPlaceholderText(tr("Search names"));
    search_->setClearButtonEnabled(true);
    layout->addWidget(search_);

    model_ = new QStandardItemModel(0, ColumnCount, this);
    model_->setHorizontalHeaderLabels({tr("File"), tr("Item"), tr("Name"), tr("Size"), tr("Check")});
    proxy_ = NameFilter(model_, ColName, this);
    table_ = ItemTable(proxy_, QStringLiteral("libraryFolderTable"), QAbstractItemView::SingleSelection, this);
    layout->addWidget(table_, 1);
    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("libraryFolderStatus"));
    status_->setWordWrap(true);
    layout->addWidget(status_);

    // The folder's bulk files as novox find takes them (library/bulk_folder.h),
    // readable or not (one that is not is named with its reason); one row per
    // song and pattern with data, each file's in the sequencer's order.
    std::error_code folderError;
    // The folder goes out in the file system's encoding, and the names that come back are decoded
    // by the matching call below, so letters outside ASCII keep their meaning.
    const std::vector<std::string> names = library::BulkFilesIn(QFile::encodeName(folder).toStdString(), folderError);
    int opened = 0, order = 0;
    QStringList refused;
    for (const std::string& name : names) {
        const QFileInfo file(QDir(folder).absoluteFilePath(QFile::decodeName(name.c_str())));
        // Each library lives for one pass of the loop. The rows keep only texts, index and path,
        // and opening an item later reads the file again.
        const library::BulkLibrary lib = library::OpenBulkLibrary(QFile::encodeName(file.absoluteFilePath()).toStdString());
        if (!lib.Usable()) {
            const char* refusal = lib.check.Refusal(nullptr);
            // Refused files are gathered for the status line, so a folder with several of them
            // does not bring up a message for each.
            refused << QStringLiteral("%1 (%2)").arg(file.fileName(), QString::fromLatin1(refusal ? refusal : kMsgBulkFileError));
            continue;
        }
        ++opened;
        for (int index = 0; index < kSongCount + kPatternCount; ++index) {
            const library::LibraryItem& item = lib.Item(ItemOfIndex(index));
            if (item.blocks == 0) continue;
            const library::ItemState state = item.State();
            QList<QStandardItem*> row;
            auto cell = [&](const QString& text, const QVariant& sortKey) {
                auto* c = new QStandardItem(text);
                c->setData(sortKey, kSortRole);
                c->setData(index, kIndexRole);
                // Held by every cell, because CurrentFile asks whichever cell is current.
                c->setData(file.absoluteFilePath(), kPathRole);
                if (state == library::ItemState::Damaged) c->setForeground(kDamagedText);
                row << c;
            };
            // The counter runs on over all files: three rows of the first file get 0 to 2 and the
            // next file starts at 3. Sorting by this column thus keeps the files in the order
            // listed and the items of each in sequence.
            cell(file.fileName(), order++);
            cell(ItemText(item.item), index);
            const QString name = QString::fromLatin1(item.name.c_str());
            cell(name, name.toUpper());
            cell(Tenths(item.size) + QLatin1Char('%'), item.size);
            cell(state == library::ItemState::Damaged ? tr("DAMAGED: %1").arg(QString::fromStdString(item.StateText()))
                                                      : tr("ok"),
                 static_cast<int>(state));
            model_->appendRow(row);
        }
    }
    QString status = tr("%n bulk file(s) in %1", nullptr, opened).arg(QDir::toNativeSeparators(folder));
    if (!refused.isEmpty()) status += tr("; not opened: %1").arg(refused.join(QStringLiteral(", ")));
    status_->setText(status);

    connect(search_, &QLineEdit::textChanged, proxy_, &QSortFilterProxyModel::setFilterFixedString);
    search_->installEventFilter(this);
    connect(search_, &QLineEdit::returnPressed, this, [this] {
        table_->setFocus();
        if (proxy_->rowCount() > 0 && !table_->currentIndex().isValid()) table_->selectRow(0);
    });
    // Comes with Enter in the list as well as with the mouse click the platform uses for opening
    // an item.
    connect(table_, &QAbstractItemView::activated, this, [this] { OpenCurrent(); });
    QAction* find = new QAction(this);
    find->setShortcut(QKeySequence::Find);
    connect(find, &QAction::triggered, this, [this] {
        search_->setFocus();
        search_->selectAll();
    });
    addAction(find);
    table_->sortByColumn(ColFile, Qt::AscendingOrder);
    table_->resizeColumnsToContents();
    // The focus starts in the search box here, not in the list as in the library window; Down or
    // Enter leads on into the rows.
    search_->setFocus();
    resize(640, 480);
}

QString LibraryFolderWindow::CurrentFile() const {
    const QModelIndex current = table_->currentIndex();
    return current.isValid() ? current.data(kPathRole).toString() : QString();
}

BulkItem LibraryFolderWindow::CurrentItem() const {
    const QModelIndex current = table_->currentIndex();
    // Without a current row this is a default item; OpenCurrent does not pass it on, since the
    // path is empty then too.
    return current.isValid() ? ItemOfIndex(current.data(kIndexRole).toInt()) : BulkItem{};
}

void LibraryFolderWindow::OpenCurrent() {
    const QString path = CurrentFile();
    if (!path.isEmpty()) emit itemRequested(path, CurrentItem());
}

bool LibraryFolderWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == search_ && DownIntoTable(event, table_)) return true;
    return QWidget::eventFilter(watched, event);
}

// --- The shelf ------------------------------------------------------------------------

LibraryShelf::LibraryShelf(QWidget* owner, std::unique_ptr<LibraryStore> store, LibraryPrompts* prompts)
    : QObject(owner), owner_(owner), recent_(new QMenu(tr("Open &Recent"), owner)), store_(std::move(store)),
      prompts_(prompts) {
    recent_->setObjectName(QStringLiteral("libraryRecentMenu"));
    connect(recent_, &QMenu::aboutToShow, this, &LibraryShelf::FillRecentMenu);
    // Filled at once and not just on showing: FillRecentMenu also enables the menu, and a submenu
    // left disabled could not be opened to bring on aboutToShow.
    FillRecentMenu();
    if (!prompts_) {
        // Prompts handed in stay the caller's and have to outlive the shelf; without them the
        // shelf makes and owns a set.
        ownPrompts_ = std::make_unique<LibraryPrompts>();
        prompts_ = ownPrompts_.get();
    }
}

// A window closed earlier has left a null pointer, whose deletion does nothing. Folder windows are
// given neither the store nor the prompts and are left to their parent.
LibraryShelf::~LibraryShelf() {
    // The windows refer to the store and the prompts: they go first.
    for (const QPointer<LibraryWindow>& w : windows_) delete w.data();
}

void LibraryShelf::SetSendHandler(LibraryWindow::SendHandler handler) {
    // Kept as well as passed on, because Open gives it to the windows created later.
    send_ = std::move(handler);
    for (const QPointer<LibraryWindow>& w : windows_)
        if (w) w->SetSendHandler(send_);
}

bool LibraryShelf::HasBulkSuffix(const QString& path) {
    return library::HasBulkSuffix(QFile::encodeName(QFileInfo(path).fileName()).toStdString());
}

QList<LibraryWindow*> LibraryShelf::Open(const QStringList& paths) {
    QList<LibraryWindow*> opened;
    // The paths are handled one by one: a refused file shows its message and the rest still open.
    // A file that is already open gets another window.
    for (const QString& path : paths) {
        library::BulkLibrary lib = library::OpenBulkLibrary(path.toStdString());
        if (!lib.Usable()) {
            const char* refusal = lib.check.Refusal(nullptr);
            platform::ShowMessage(owner_, refusal ? refusal : kMsgBulkFileError);
            continue;
        }
        // Only usable files get this far, so a refused one neither enters the recent list nor
        // changes the folder the next dialog starts in.
        RememberFileFolder(path);
        Remember(path);
        // The library is moved into the window, so lib must not be read after this. The store and
        // the prompts are handed over by reference and stay with their owners.
        auto* window = new LibraryWindow(std::move(lib), *store_, *prompts_, owner_);
        // The shelf is the context of these connections, so they end with it and cannot call into
        // a shelf that is gone.
        connect(window, &LibraryWindow::openRequested, this, [this] { OpenChosen(); });
        connect(window, &LibraryWindow::openFolderRequested, this, [this] { OpenFolderChosen(); });
        connect(window, &LibraryWindow::filesDropped, this, [this](const QStringList& files) { Open(files); });
        window->SetSendHandler(send_);
        // Closed windows stay in the list as null entries, so whoever goes through windows_ has to
        // expect those.
        windows_ << window;
        window->show();
        window->raise();
        window->activateWindow();
        opened << window;
    }
    return opened;
}

void LibraryShelf::Remember(const QString& path) {
    // The absolute path makes a file given once relatively and once in full count as the same
    // entry.
    const QString full = QFileInfo(path).absoluteFilePath();
    QStringList files = store_->RecentFiles();
    // Removing before prepending moves a known file to the front without doubling it: with A, B, C
    // stored, opening C gives C, A, B.
    files.removeAll(full);
    files.prepend(full);
    while (files.size() > kRecentFiles) files.removeLast();
    store_->SetRecentFiles(files);
    FillRecentMenu();
}

void LibraryShelf::FillRecentMenu() {
    // The menu is rebuilt from the store at each showing, so the store stays the one place where
    // the list is held. Clearing also deletes the old actions, which belong to the menu.
    recent_->clear();
    const QStringList files = store_->RecentFiles();
    for (int i = 0; i < files.size(); ++i) {
        // "&1 backup.blk" with the folder in the status tip.
        QAction* action = recent_->addAction(QStringLiteral("&%1 %2").arg(i + 1).arg(QFileInfo(files[i]).fileName()));
        action->setStatusTip(files[i]);
        action->setToolTip(files[i]);
        // The lambda takes its own copy, since the list is gone by the time the entry is chosen.
        const QString file = files[i];
        connect(action, &QAction::triggered, this, [this, file] { Open({file}); });
    }
    // An empty list disables the submenu; Remember calls this method again after storing a file,
    // which enables it.
    recent_->setEnabled(!files.isEmpty());
}

QList<LibraryWindow*> LibraryShelf::OpenChosen() {
    const QStringList files = prompts_->ChooseBulkFiles(owner_, FileDialogStartFolder());
    return files.isEmpty() ? QList<LibraryWindow*>{} : Open(files);
}

QList<LibraryWindow*> LibraryShelf::Windows() const {
    QList<LibraryWindow*> open;
    for (const QPointer<LibraryWindow>& w : windows_)
        if (w) open << w.data();
    return open;
}

LibraryFolderWindow* LibraryShelf::OpenFolder(const QString& folder) {
    auto* window = new LibraryFolderWindow(folder, owner_);
    connect(window, &LibraryFolderWindow::itemRequested, this, [this](const QString& path, BulkItem item) {
        // If the file can no longer be used, Open has already shown why and returns an empty list,
        // so nothing is selected. Otherwise the new window is shown first and then moved to the
        // item asked for.
        const QList<LibraryWindow*> opened = Open({path});
        if (!opened.isEmpty()) opened.first()->SelectItem(item);
    });
    folders_ << window;
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

LibraryFolderWindow* LibraryShelf::OpenFolderChosen() {
    const QString folder = prompts_->ChooseBackupFolder(owner_, FileDialogStartFolder());
    // An empty name means the dialog was cancelled; the remembered folder stays as it was.
    if (folder.isEmpty()) return nullptr;
    // The next file dialog starts there.
    RememberFileFolder(QDir(folder).filePath(QStringLiteral(".")));
    return OpenFolder(folder);
}

} // namespace ui
