#pragma once
// The base of the picture-skinned dialogs. A skinned dialog's client area is
// one bitmap; its push buttons and lists are child windows placed on the
// picture at fixed pixel positions, and the values that change are painted
// over the picture ("overlays").
//
// Initialisation runs in this order (Initialise(), called by exec()):
//   1. the base dialog's own set-up,
//   2. CreateLists()       - the dialog's list controls, filled,
//   3. the background bitmap is loaded; when it is missing the message
//      "A required resource was unavailable." is shown and the rest is
//      abandoned (exec() then returns -1 without showing the dialog),
//   4. CreateButtons()     - AddButton() for each push button; each gets
//      listFont,
//   5. SizeToBitmap()      - client area = the picture's size, centred on
//      the desktop,
//   6. AfterSizing()       - anything the dialog adds.
//
// Painting: the dialog draws into a surface of its client size that it keeps
// between paints. A paint of the whole dialog draws the background and then
// PaintOverlays(); DrawNow() draws one overlay on top of what is there and
// shows it before it returns, without repainting the rest - the way the
// dialogs update a name panel or the free-memory line while they are busy.
// Children (buttons, lists) paint over the surface; where they paint
// nothing, the picture shows through.

#include "ui/dibitmap.h"

#include <QDialog>
#include <QImage>
#include <QString>

#include <functional>
#include <map>

class QPushButton;

namespace ui {

class CSkinnedDialog : public QDialog {
    Q_OBJECT
public:
    // Result of exec() when the initialisation was abandoned.
    static constexpr int kInitFailed = -1;
    // The dialogs' command results.
    static constexpr int IdOk = 1;
    static constexpr int IdCancel = 2;

    CSkinnedDialog(unsigned backgroundId, const QString& caption, QWidget* parent = nullptr);
    ~CSkinnedDialog() override;

    // Runs the initialisation once (later calls return the first result).
    // true when it completed.
    bool Initialise();
    bool IsInitialised() const { return initialised_; }
    // Initialises, then runs the dialog modally; kInitFailed when the
    // initialisation was abandoned.
    int exec() override;

    const CDIBitmap& Background() const { return background_; }
    unsigned BackgroundId() const { return backgroundId_; }
    // The push button with control id `id`, null when there is none.
    QPushButton* Button(int id) const;
    // The surface as it is now (what the client area shows under the children).
    const QImage& Surface() const { return surface_; }

    // Draws on the client area at once: `draw` paints on the surface, and the
    // window shows the result before DrawNow returns.
    void DrawNow(const std::function<void(QPainter&)>& draw);
    // Repaints the whole dialog (background, then overlays) at once.
    void RepaintNow();

    // A command from a button (its control id), or 2 from the Escape key.
    // The default ends the dialog with the command's id for 1 and 2.
    virtual void OnCommand(int id);
    // Escape (and a close request): command 2.
    void reject() override;

protected:
    virtual void CreateLists() {}
    virtual void CreateButtons() {}
    virtual void AfterSizing() {}
    // The overlays of a full paint, in the dialog's order, after the background.
    virtual void PaintOverlays(QPainter& /*dc*/) {}

    // A visible push button with `caption` in listFont at the client-pixel
    // rectangle (left, top, right, bottom), control id `id`. The default
    // button is the one Enter presses; it starts the tab order.
    QPushButton* AddButton(const QString& caption, int left, int top, int right, int bottom, int id,
                           bool isDefault = false);
    void SetButtonCaption(int id, const QString& caption);
    // Window size = picture size plus the frame; centred on the desktop.
    void SizeToBitmap();

    void paintEvent(QPaintEvent* event) override;

private:
    void RenderFull();
    void EnsureSurface();

    unsigned backgroundId_;
    CDIBitmap background_;
    QImage surface_;
    bool surfaceValid_ = false;
    QPainter* activePainter_ = nullptr;
    bool initTried_ = false;
    bool initialised_ = false;
    std::map<int, QPushButton*> buttons_;
};

// Centres a top-level window on the screen it is on (the primary screen
// when it has none yet).
void CentreOnDesktop(QWidget* window);

} // namespace ui
