/*
 * Computes window sizes and positions by plain arithmetic, asking Qt for the primary screen only
 * when no override is set.
 */
#include "app/placement.h"

#include <QGuiApplication>
#include <QScreen>

namespace app {

namespace {
std::optional<QRect> screenOverride;
}

QPoint CentredTopLeft(const QRect& screen, const QSize& outer) {
    // C++ integer division truncates toward zero, which is the rule here
    // (not floor: -127 / 2 is -63).
    return {screen.x() + (screen.width() - outer.width()) / 2, screen.y() + (screen.height() - outer.height()) / 2};
}

QSize OuterSizeForView(const QSize& picture, const QSize& frameOuter, const QSize& viewClient) {
    // A 640x480 picture in a 660x540 frame whose view is 650x500 gives 640 + 10 by 480 + 40, so
    // 650x520.
    return {picture.width() + (frameOuter.width() - viewClient.width()),
            picture.height() + (frameOuter.height() - viewClient.height())};
}

QRect ScreenRect() {
    if (screenOverride) return *screenOverride;
    if (QScreen* s = QGuiApplication::primaryScreen()) return s->geometry();
    return {0, 0, 1024, 768};
}

// An empty optional brings back the primary screen.
void SetScreenRect(std::optional<QRect> rect) { screenOverride = rect; }

} // namespace app
