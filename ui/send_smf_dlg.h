#pragma once
// "SONG SELECT" of Send SMF (template 111, picture 157, 328 x 400): converts
// a Standard MIDI File into a song, shows the file's name and how much of
// the sequencer's memory the song takes, lets the user pick the song number
// to replace and sends the song there. "File select..." picks and converts
// another file; "Novo Control" opens the device control dialog.

#include "song/song_image.h"
#include "ui/entry_list_ctrl.h"

#include <QString>

#include <string>

namespace ui {

inline constexpr const char* kMsgFileTooLarge = "File size is too large.";
// The file panel's second line for a file that can be read but is no
// Standard MIDI File, or one whose conversion failed.
inline constexpr const char* kMsgCannotConvert = "The file cannot be converted.";

// The file name shown for `path`: the part after its last '/' or '\' (the
// whole path when it has neither).
QString DisplayFileName(const std::string& path);

class CSendSmfDlg : public CListDialog {
    Q_OBJECT
public:
    static constexpr int IdList = 1003;
    static constexpr int IdSend = 105;
    static constexpr int IdNovoControl = 107;
    static constexpr int IdExit = 1;
    static constexpr int IdFileSelect = 1008;

    // `mainWindow` is repainted at once before each conversion (the area a
    // file dialog leaves behind); may be null.
    explicit CSendSmfDlg(devicelink::DeviceSession& session, QWidget* mainWindow = nullptr, QWidget* parent = nullptr);
    // Stores the MIDI file's path and runs the dialog through the prompter.
    int RunWithPath(const std::string& path);
    void SetPath(const std::string& path) { path_ = path; }
    const std::string& Path() const { return path_; }
    int BlockCount() const { return blockCount_; }
    int Selection() const { return selection_; }
    int StoredFreeMemory() const { return freeMemory_; }
    const song::SongImage& Song() const { return song_; }
    CEntryListCtrl& List() { return list_; }
    void OnCommand(int id) override;

    // The file panel and the free-memory line; sets the stored free memory.
    void DrawFileInfo(QPainter& dc);
    // The file panel's second line: "File Size 1.3%" for a file that was
    // converted (0.0% for a MIDI file without notes), "Can't open the file."
    // for one that cannot be read, kMsgCannotConvert for any other file.
    QString FileSizeText() const;

protected:
    void CreateLists() override;
    void CreateButtons() override;
    void AfterSizing() override;
    void PaintOverlays(QPainter& dc) override;
    void OnListNotify(int controlId) override;

private:
    devicelink::DeviceSession& session_;
    void Convert();
    void DrawDestination(QPainter& dc);
    void Send();
    void FileSelect();
    void NovoControl();

    QWidget* mainWindow_;
    CEntryListCtrl list_;
    song::SongImage song_;
    std::string path_;
    int selection_ = 0;
    int freeMemory_ = 0;
    int blockCount_ = 0;
    enum class FileState { Converted, Unreadable, NotConverted };
    FileState fileState_ = FileState::NotConverted;
};

} // namespace ui
