#pragma once
// CMainFrame: the program's main window. A small window of fixed size whose
// whole client area below the menu is the view; caption "NOVODESK"; it can
// be minimised but neither resized nor maximised, and it stays hidden until
// start-up has given it its final size and place.

#include <QMainWindow>
#include <QPointer>
#include <QRect>
#include <QString>
#include <QUrl>

#include <functional>
#include <optional>

class QAction;
namespace ui {
class LibraryShelf;
}

namespace app {

class CNovoLView;

class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    static constexpr const char* kCaption = "NOVODESK";
    // Outer size the frame is created with, before start-up places it.
    static constexpr int kCreateWidth = 328;
    static constexpr int kCreateHeight = 290;

    // The frame takes ownership of `view` and lays it over its client area.
    explicit CMainFrame(CNovoLView* view);

    CNovoLView* View() const { return view_; }
    // The menu or accelerator action of command `id`; null when none.
    QAction* Action(int id) const;

    // Moves the frame, whose outer size is `outer`, to the centre of
    // `screen`; and once more when the window manager's frame, which is put
    // around the window only after it is shown, turns out to change that size.
    void CentreOn(const QRect& screen, const QSize& outer);
    void RecentreIfFramed();

    // Until this is called with true, showing the frame keeps it hidden.
    void SetPlaced(bool placed) { placed_ = placed; }
    bool Placed() const { return placed_; }
    void setVisible(bool visible) override;

    // Routes a command id: the view's six commands to the view, Manual here,
    // Exit closes the window, About and New go to the handlers set below.
    void OnCommand(int id);
    void SetAboutHandler(std::function<void()> handler) { onAbout_ = std::move(handler); }
    void SetNewHandler(std::function<void()> handler) { onNew_ = std::move(handler); }
    // The manual in the program's own window (app/manual_window.h), or the
    // PDF in the desktop's viewer when the source is not there.
    void OnHelpManual();
    QWidget* ManualWindowShown() const { return manual_; }
    // The library windows: File > Open (Ctrl+O), bulk files dropped on the
    // window, and those named on the command line (ui/library_window.h).
    ui::LibraryShelf* Library() const { return library_; }

signals:
    void commandRaised(int id);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    QAction* AddCommand(QMenu* menu, const QString& text, int id);
    CNovoLView* view_;
    bool placed_ = false;
    std::optional<QRect> centreScreen_; // until the frame's final size is known
    QSize centredOuter_;
    std::function<void()> onAbout_;
    std::function<void()> onNew_;
    QPointer<QWidget> manual_; // the manual's window while it is open
    ui::LibraryShelf* library_;    // a child of the frame
};

// File name of the manual, looked for in the program's folder.
inline constexpr const char* kManualFileName = "NovoXDeskManual.pdf";

// Opens the manual with the desktop's default viewer: the one in
// `programDir`, else the installed one in `programDir`/../share/doc/novodesk.
// When there is none nothing happens (no message, no viewer started);
// whether the viewer could be started is not looked at either. Returns
// whether the viewer was asked to open it.
bool OpenManual(const QString& programDir);
// The desktop's "open this file" (QDesktopServices::openUrl); tests install
// their own. An empty function restores the default.
void SetUrlOpenerForTesting(std::function<bool(const QUrl&)> opener);

} // namespace app
