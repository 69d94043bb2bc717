#pragma once
// "SONG SELECT" of Convert to SMF (template 110, picture 113, 328 x 290):
// the sequencer's 20 songs; "Convert..." (id 2, default, also the Escape
// key) ends the dialog with the cancel result when the selected song holds
// data, "Exit" (id 1) ends it with OK. The caller reads SelectedSong().

#include "ui/entry_list_ctrl.h"

namespace ui {

inline constexpr const char* kMsgNoDataToConvert = "No data to be converted.";

class CConvertDlg : public CListDialog {
    Q_OBJECT
public:
    static constexpr int IdList = 1003;
    static constexpr int IdConvert = 2;
    static constexpr int IdExit = 1;

    explicit CConvertDlg(devicelink::DeviceSession& session, QWidget* parent = nullptr);
    int SelectedSong() const { return selection_; }
    CEntryListCtrl& List() { return list_; }
    void OnCommand(int id) override;

protected:
    void CreateLists() override;
    void CreateButtons() override;
    void OnListNotify(int controlId) override;

private:
    devicelink::DeviceSession& session_;
    CEntryListCtrl list_;
    int selection_ = 0;
};

} // namespace ui
