#pragma once
// "NovoX Control" (template 189, picture 137, 328 x 370): the sequencer's 20
// songs or 64 user styles (its patterns) with their sizes and its free
// memory; clears one or all of them and asks the sequencer for the list
// again after each clear. Opened after the lists have been received.

#include "ui/entry_list_ctrl.h"

namespace ui {

inline constexpr const char* kMsgNoDataToClear = "No data to be cleared.";

class CDeviceControlDlg : public CListDialog {
    Q_OBJECT
public:
    static constexpr int IdList = 1009;
    static constexpr int IdExit = 1;
    static constexpr int IdClear = 3;
    static constexpr int IdClearAll = 1044;
    static constexpr int IdSwitch = 1043;

    explicit CDeviceControlDlg(devicelink::DeviceSession& session, QWidget* parent = nullptr);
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
    void ShowSelected();
    void Switch();
    void ClearOne();
    void ClearAll();
    void DrawFree();
    void DrawModeIcon();

    CEntryListCtrl list_;
    int selection_ = 0;
    int patternFlag_ = 0;
};

} // namespace ui
