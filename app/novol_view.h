#pragma once
// CNovoLView: the main window's one view. It paints the background picture
// (which carries the buttons' labels), carries the five picture buttons and
// owns the six commands. A button raises the same command id as its menu
// item, and both reach the view through OnCommand.

#include "app/commands.h"
#include "app/picture_button.h"
#include "bulkfile/bulk_check.h"

namespace devicelink {
class DeviceSession;
}

#include <QPixmap>
#include <QSize>
#include <QWidget>

#include <array>
#include <memory>
#include <string>

namespace app {

// Client size of the view, recorded on every resize.
extern QSize viewClientSize;

class CNovoLView : public QWidget {
    Q_OBJECT
public:
    using Handler = void (CNovoLView::*)();
    struct Command {
        int id;
        const char* text;   // the menu item's text
        Handler handler;
    };
    // The six commands, in the order of the Convert and Setup menus.
    static const std::array<Command, 6>& Commands();

    struct ButtonPlace {
        int id;
        int x, y;
        unsigned upPicture, downPicture;
    };
    // The five buttons, in the order they are created.
    static const std::array<ButtonPlace, 5>& ButtonPlaces();

    // `background` is drawn at (0, 0) at its own size; the caller keeps it.
    // `session`: the program's conversation with the sequencer, which the
    // commands run on; the caller keeps it.
    CNovoLView(devicelink::DeviceSession& session, const QPixmap* background, QWidget* parent = nullptr);
    ~CNovoLView() override;

    // Runs the command `id` if it is one of the view's; false otherwise.
    // A command that arrives while another one runs is ignored (the flows run
    // to their end on this thread and only paint while they wait).
    bool OnCommand(int id);
    bool CommandRunning() const { return running_; }
    // The button for command `id`; null for Device Setup, which has none.
    CPictureButton* Button(int id) const;

    // The six commands: each runs its flow (app/command_flows.h) with the
    // view as the owner of the operations' messages.
    void OnSaveNovoData();
    void OnSendNovoData();
    void OnConvertToSmf();
    void OnSendSmf();
    void OnNovoControl();
    void OnDeviceSetup();
    // A library window's Send to NovoX (app/command_flows.h,
    // SendLibraryItemFlow); ignored while a command runs, as a command is.
    void SendLibraryItem(const std::string& path, bulkfile::BulkItem item);

signals:
    // Every command that reaches the view, as it starts.
    void commandRaised(int id);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    devicelink::DeviceSession& session_;
    const QPixmap* background_;
    std::array<std::unique_ptr<CPictureButton>, 5> buttons_;
    bool running_ = false;
};

} // namespace app
