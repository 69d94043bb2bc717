#pragma once
// What every skinned dialog shares: the list font, the two cursors, the
// colours, and the overlay primitives that paint over a dialog's picture.

#include <QColor>
#include <QCursor>
#include <QFont>
#include <QPoint>
#include <QString>

class QPainter;
class QWidget;

namespace ui {

// The program-wide list font: the face "Courier New" (mapped to Liberation
// Mono), character height 12 pixels, every character 6 pixels wide, so that a
// 24-character list line fits its 152-pixel slot. Null until CreateListFont.
extern QFont* listFont;
// Creates listFont (again); the application calls it at start-up.
void CreateListFont();
// Releases listFont (the application's destruction).
void ReleaseListFont();
// The font with the list font's creation values, for callers that want a copy.
QFont MakeListFont();

// The system's hourglass and arrow cursors; null until LoadCursors.
extern QCursor* waitCursor;
extern QCursor* arrowCursor;
void LoadCursors();
// Sets the cursor of the whole program directly (no capture): waitCursor
// while the sequencer is busy, arrowCursor afterwards. Showing the arrow
// removes the wait cursor again.
void SetProgramCursor(const QCursor* cursor);

// Colours.
namespace skin {
inline const QColor ListText{0, 255, 255};          // not selected, on black
inline const QColor ListBackground{0, 0, 0};
inline const QColor ListSelectedText{0, 0, 0};      // selected, on cyan
inline const QColor ListSelectedBackground{0, 255, 255};
inline const QColor NameText{255, 255, 255};        // name panels, file line
inline const QColor FreeMemoryText{0, 120, 120};
inline const QColor ProgressFill{0, 180, 190}; // the cyan of the pictures, a shade darker
// Plain dialogs and message boxes: the graphite of the pictures' panels
// with their light lettering and cyan accent.
inline const QColor DialogBackground{34, 38, 44};
inline const QColor DialogText{214, 220, 226};
inline const QColor DialogAccent{0, 150, 156};
inline const QColor DialogField{14, 16, 19}; // drop-down lists, edit fields
// A raised edge's light and dark lines, and the outline around it.
inline const QColor DialogEdgeLight{90, 97, 108};
inline const QColor DialogEdgeDark{24, 27, 31};
inline const QColor DialogOutline{8, 9, 11};

// The push buttons of the program: graphite keys with light lettering that
// light up cyan while pressed, like the panel's own keys.
QString ButtonStyle();
// Gives a plain dialog or a message box (and its children) the program's
// look: the palette above and ButtonStyle()'s buttons. Its font is left as
// it is (a plain dialog is laid out in its template font).
void ApplyDialogLook(QWidget* dialog);
} // namespace skin

// Text drawn with its top-left corner (not its baseline) at `topLeft`, with
// a transparent background, in the painter's current font and pen.
void DrawTextTopLeft(QPainter& dc, QPoint topLeft, const QString& text);

// Bitmap `id` copied whole with its top-left corner on `point`, at its own
// size. Nothing is drawn when the resource is missing.
void DrawBitmapAt(QPainter& dc, QPoint point, unsigned id);
// Bitmap 136 at `point`, then at most the first 8 characters of `name` from
// the same point in white, in `font`; the painter's font is restored.
void DrawNamePanel(QPainter& dc, const QFont& font, QPoint point, const QString& name);
// Bitmap 154 at (50, 22), then "NovoX Free Memory %.1f%%" of freeMemory x 0.1
// from (38, 22) in the free-memory colour, in listFont. The text starts 12
// pixels left of the patch: its first two characters never change.
void DrawFreeMemory(QPainter& dc, int freeMemory);
// The free-memory line's text ("NovoX Free Memory 100.0%").
QString FreeMemoryText(int freeMemory);

} // namespace ui
