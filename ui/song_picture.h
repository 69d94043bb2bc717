#pragma once
// The picture of a song in the library window: its part tracks one under
// another, each a piano-roll strip of its notes over the measures (the
// strip spans the track's own lowest to highest key), with a ruler above
// that numbers the measures and marks every change of tempo and time
// signature. The song format names no tracks: each strip is labelled with
// its track's number, which is its MIDI channel.
//
// Drawn from library::SongNotes and SongProperties (the decoded song), so it
// shows what an export of the song holds.

#include "library/song_properties.h"

#include <QString>
#include <QWidget>

namespace ui {

class SongPicture final : public QWidget {
    Q_OBJECT
public:
    explicit SongPicture(QWidget* parent = nullptr);

    // Shows the song; `title` (number and name) goes above the ruler.
    void SetSong(const QString& title, const library::SongProperties& properties, const library::SongNotes& notes);
    // Shows `text` in place of a song ("Select a song to see it.", ...).
    void Clear(const QString& text);
    bool HasSong() const { return hasSong_; }

    // The whole picture into `painter` within `size` (paintEvent's work, and
    // the benchmark's).
    void Draw(QPainter& painter, const QSize& size) const;

    QSize sizeHint() const override { return {640, 260}; }
    QSize minimumSizeHint() const override { return {240, 120}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool hasSong_ = false;
    QString title_;
    QString text_;
    library::SongProperties properties_;
    library::SongNotes notes_;
};

} // namespace ui
