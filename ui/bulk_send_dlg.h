#pragma once
// The dialogs of Send Novo Data:
//   108  CSendChoiceDlg      ALL / One Song / One Pattern
//   109  CSendAllWarningDlg  warning before sending all; "Show list" opens
//                            CBulkFileListDlg and returns to the warning
//   107  CBulkFileListDlg    "NovoX BULK ALL": the file's songs and patterns
//   182  CSendSongDlg        "Novo BULK SONG": a song of the file into a
//                            song number of the sequencer
//   219  CSendPatternDlg     "Novo BULK PATTERN": the same for patterns
// Sizes are list sizes: tenths of a percent, one unit per 128-byte block.

#include "ui/entry_list_ctrl.h"
#include "ui/plain_dialog.h"

#include <string>

namespace ui {

inline constexpr const char* kMsgNoDataToSend = "No data to be sent.";
inline constexpr const char* kMsgDataTooLarge = "Data size is too large.";

class CSendChoiceDlg : public CPlainDialog {
    Q_OBJECT
public:
    static constexpr int IdAll = 101;
    static constexpr int IdOneSong = 102;
    static constexpr int IdOnePattern = 1002;
    enum Choice : int { All = 0, OneSong = 1, OnePattern = 2 };
    CSendChoiceDlg(QWidget* parent = nullptr);
    // Taken from the radio buttons when OK ends the dialog.
    int choice = All;
    void OnCommand(int id) override;
};

class CSendAllWarningDlg : public CPlainDialog {
    Q_OBJECT
public:
    static constexpr int IdShowList = 104;
    static constexpr int IdReturn = 2;
    static constexpr int IdDontShow = 1;
    explicit CSendAllWarningDlg(devicelink::DeviceSession& session, QWidget* parent = nullptr);
    void OnCommand(int id) override;

private:
    devicelink::DeviceSession& session_;
};

class CBulkFileListDlg : public CListDialog {
    Q_OBJECT
public:
    static constexpr int IdList = 1011;
    static constexpr int IdReturn = 1;
    static constexpr int IdSwitch = 1043;
    explicit CBulkFileListDlg(devicelink::DeviceSession& session, QWidget* parent = nullptr);
    int Selection() const { return selection_; }
    int PatternFlag() const { return patternFlag_; }
    CEntryListCtrl& List() { return list_; }
    void OnCommand(int id) override;

protected:
    void CreateLists() override;
    void CreateButtons() override;
    void PaintOverlays(QPainter& dc) override;
    void OnListNotify(int controlId) override;

private:
    devicelink::DeviceSession& session_;
    void DrawName();
    CEntryListCtrl list_;
    int selection_ = 0;
    int patternFlag_ = 0;
};

// One item of a bulk file into the sequencer: CSendSongDlg (songs) and
// CSendPatternDlg (patterns).
class CSendItemDlg : public CListDialog {
    Q_OBJECT
public:
    static constexpr int IdFileList = 1009;
    static constexpr int IdDeviceList = 1003;
    static constexpr int IdExit = 1;
    static constexpr int IdSend = 300;

    // Stores the bulk file's path and runs the dialog through the prompter.
    int RunWithPath(const std::string& path);
    void SetPath(const std::string& path) { path_ = path; }
    // The file's item the dialog opens at, selected in its list (the
    // library's Send, which has chosen it already); the first by default.
    void PreselectFileItem(int index) { preselected_ = index; }
    int FileIndex() const { return fileIndex_; }
    int DeviceIndex() const { return deviceIndex_; }
    int StoredFreeMemory() const { return freeMemory_; }
    CEntryListCtrl& FileList() { return fileList_; }
    CEntryListCtrl& DeviceList() { return deviceList_; }
    void OnCommand(int id) override;

protected:
    CSendItemDlg(devicelink::DeviceSession& session, bool isPattern, QWidget* parent);
    void CreateLists() override;
    void CreateButtons() override;
    void PaintOverlays(QPainter& dc) override;
    void OnListNotify(int controlId) override;

private:
    devicelink::DeviceSession& session_;
    void DrawDeviceName();
    void DrawFileName();
    void Send();

    bool isPattern_;
    CEntryListCtrl fileList_;
    CEntryListCtrl deviceList_;
    int fileIndex_ = 0;
    int deviceIndex_ = 0;
    std::string path_;
    int freeMemory_ = 0;
    int preselected_ = 0;
};

class CSendSongDlg : public CSendItemDlg {
    Q_OBJECT
public:
    explicit CSendSongDlg(devicelink::DeviceSession& session, QWidget* parent = nullptr)
        : CSendItemDlg(session, false, parent) {}
};

class CSendPatternDlg : public CSendItemDlg {
    Q_OBJECT
public:
    explicit CSendPatternDlg(devicelink::DeviceSession& session, QWidget* parent = nullptr)
        : CSendItemDlg(session, true, parent) {}
};

} // namespace ui
