#pragma once
// Where the main window goes: sized so that the view's client area is
// exactly the background picture, and centred on the screen.

#include <QPoint>
#include <QRect>
#include <QSize>
#include <optional>

namespace app {

// Top-left corner of a window of `outer` size centred on `screen`: each
// offset is (screen extent - window extent) / 2 with the division truncating
// toward zero, so an odd difference loses its half pixel on the left/top and
// a window larger than the screen by an odd amount is not pushed one more
// pixel off the screen.
QPoint CentredTopLeft(const QRect& screen, const QSize& outer);

// Outer size for a frame whose view must show `picture` whole: the picture
// plus everything the frame adds around the view (caption, borders, menu),
// measured as the frame's current outer size minus the view's current size.
QSize OuterSizeForView(const QSize& picture, const QSize& frameOuter, const QSize& viewClient);

// The screen the main window is centred on: the primary screen's geometry,
// unless another one has been set (tests, the screenshot tool).
QRect ScreenRect();
void SetScreenRect(std::optional<QRect> rect);

} // namespace app
