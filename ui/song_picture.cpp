/*
 * Paints a song as ruler and note strips, or a centred message when there is no song. SetSong()
 * and Clear() only swap the stored state and ask for a repaint; the drawing itself is all in
 * Draw(), which changes no member and so can paint any size into any painter. Within Draw() a
 * single tick-to-pixel mapping serves the measure lines, the marks and the notes, and this is what
 * keeps them aligned.
 */
#include "ui/song_picture.h"

#include "ui/skin.h"

#include <QPaintEvent>
#include <QPainter>

#include <algorithm>

namespace ui {

namespace {

constexpr int kMargin = 6;
constexpr int kLabelWidth = 64; // "Track 16"
constexpr int kRulerHeight = 38; // measure numbers, time signatures, tempos
constexpr int kTitleHeight = 16;

// Tempos are held in tenths and split with integer arithmetic: 1205 gives "120.5", 1200 gives
// "120.0".
QString TempoText(int tenths) { return QStringLiteral("%1.%2").arg(tenths / 10).arg(tenths % 10); }

// A line one unit wide, filled as a rectangle: at any scale it covers the
// same whole pixels as the notes beside it (a pen's line is centred on its
// coordinate and lands half a unit off them at 2x).
void Rule(QPainter& p, const QRect& area, const QColor& color) { p.fillRect(area, color); }

} // namespace

SongPicture::SongPicture(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("songPicture"));
    // Qt does not erase an opaque widget before painting, so Draw() must cover every pixel itself;
    // its first fill does that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    Clear(tr("Select a song to see it."));
}

void SongPicture::SetSong(const QString& title, const library::SongProperties& properties,
                          const library::SongNotes& notes) {
    hasSong_ = true;
    title_ = title;
    properties_ = properties;
    notes_ = notes;
    update();
}

void SongPicture::Clear(const QString& text) {
    hasSong_ = false;
    text_ = text;
    // The old song's data is dropped as well as the flag, so its notes are not kept in memory
    // behind the message.
    properties_ = {};
    notes_ = {};
    update();
}

void SongPicture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    Draw(painter, size());
}

void SongPicture::Draw(QPainter& p, const QSize& size) const {
    p.fillRect(QRect(QPoint(0, 0), size), skin::ListBackground);
    QFont font = MakeListFont();
    p.setFont(font);
    if (!hasSong_) {
        p.setPen(skin::FreeMemoryText);
        p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter, text_);
        return;
    }
    std::vector<int> tracks;
    // Bit t of partTracks marks track t as present. The same t later indexes notes_.tracks and,
    // plus one, makes the label.
    for (int t = 0; t < song::trackformat::kPartTracks; ++t)
        if ((properties_.partTracks >> t) & 1) tracks.push_back(t);

    const int left = kMargin + kLabelWidth;
    const int right = size.width() - kMargin;
    const int top = kMargin + kTitleHeight + kRulerHeight;
    const int bottom = size.height() - kMargin;
    const int width = std::max(1, right - left);
    const int measures = std::max(1, properties_.measures);
    // At least one tick, because x() divides by it.
    const int64_t songTicks = std::max<int64_t>(1, library::MeasureStart(measures, properties_.signatures));
    // Maps tick 0 to left and the song's end to left + width; later ticks stay on the right edge.
    // The product is formed in 64 bits before the division.
    auto x = [&](int64_t tick) { return left + static_cast<int>(std::min<int64_t>(tick, songTicks) * width / songTicks); };

    p.setPen(skin::NameText);
    p.drawText(QRect(kMargin, kMargin, size.width() - 2 * kMargin, kTitleHeight), Qt::AlignLeft | Qt::AlignVCenter,
               title_);

    // Measure lines and numbers; numbers thinned out so they never collide.
    const int rulerTop = kMargin + kTitleHeight;
    // Rounded up so that numbered lines stand about 28 pixels apart or more: 100 measures in 564
    // pixels give step 5, and 5 measures take 28 pixels.
    const int step = std::max(1, (measures * 28 + width - 1) / width);
    // Runs to m == measures to draw the closing line, which gets no number since no measure starts
    // there.
    for (int m = 0; m <= measures; ++m) {
        const int mx = x(library::MeasureStart(m, properties_.signatures));
        Rule(p, QRect(mx, rulerTop + 2, 1, bottom - rulerTop - 1), m % step == 0 ? skin::DialogEdgeLight : skin::DialogEdgeDark);
        if (m < measures && m % step == 0) {
            p.setPen(skin::FreeMemoryText);
            p.drawText(mx + 2, rulerTop + 10, QString::number(m + 1));
        }
    }
    // Time-signature and tempo marks on the ruler, a line each.
    for (const auto& s : properties_.signatures) {
        p.setPen(skin::NameText);
        p.drawText(x(s.tick) + 2, rulerTop + 22,
                   QStringLiteral("%1/%2").arg(s.signature.numerator).arg(s.signature.denominator));
    }
    for (const auto& t : properties_.tempos) {
        p.setPen(skin::ListText);
        p.drawText(x(t.tick) + 2, rulerTop + 34, tr("%1 bpm").arg(TempoText(t.tempo)));
    }

    if (tracks.empty()) {
        p.setPen(skin::FreeMemoryText);
        p.drawText(QRect(left, top, width, std::max(1, bottom - top)), Qt::AlignCenter, tr("No notes."));
        return;
    }
    // Lanes share the height evenly but never go below 8 pixels, so with many tracks in a low
    // window the last ones fall past the bottom and the loop stops there.
    const int laneHeight = std::max(8, (bottom - top) / static_cast<int>(tracks.size()));
    for (size_t i = 0; i < tracks.size(); ++i) {
        const int t = tracks[i];
        const int laneTop = top + static_cast<int>(i) * laneHeight;
        if (laneTop >= bottom) break;
        Rule(p, QRect(kMargin, laneTop, right - kMargin + 1, 1), skin::DialogEdgeDark);
        p.setPen(skin::ListText);
        p.drawText(QRect(kMargin, laneTop, kLabelWidth - 4, laneHeight), Qt::AlignLeft | Qt::AlignVCenter,
                   tr("Track %1").arg(t + 1));
        const auto& list = notes_.tracks[static_cast<size_t>(t)];
        if (list.empty()) continue;
        // Seeded with the opposite ends of the key range, so the first note replaces both; the
        // list is known not to be empty here.
        int low = 127, high = 0;
        for (const auto& n : list) {
            low = std::min<int>(low, n.key);
            high = std::max<int>(high, n.key);
        }
        const int keys = high - low + 1;
        const int usable = std::max(1, laneHeight - 4);
        // A wide key range gets thin notes, a narrow one at most 6 pixels: 36 usable pixels over
        // 12 keys give 3.
        const int noteHeight = std::max(1, std::min(6, usable / keys));
        for (const auto& n : list) {
            // The highest key sits at the top of the usable area and the lowest ends at its foot.
            // The max() avoids dividing by zero for a single key, whose notes are centred in the
            // lane below instead.
            const int ny = laneTop + 2 + (high - n.key) * (usable - noteHeight) / std::max(1, keys - 1);
            const int nx = x(n.start);
            // The width comes from two mapped ends, not a scaled length, so a note ending where
            // the next starts meets it without a rounding gap. Very short notes keep one pixel.
            const int nw = std::max(1, x(n.end) - nx);
            // Louder notes are brighter.
            QColor c = skin::ListText;
            // Velocity 0 gives alpha 110, still visible, and 127 gives 255, fully opaque.
            c.setAlpha(110 + n.velocity * 145 / 127);
            p.fillRect(nx, keys == 1 ? laneTop + (laneHeight - noteHeight) / 2 : ny, nw, noteHeight, c);
        }
    }
}

} // namespace ui
