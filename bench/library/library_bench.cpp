// novo_bench_library [RUNS]: the library's two speed goals, measured in
// process on the largest input the sequencer's memory can hold.
//
//   open   a full 1000-block backup (one song of 994 track blocks and its
//          six header blocks) read, checked and described
//          (library::OpenBulkLibrary) and its list shown (a LibraryWindow
//          made and laid out): goal under 100 ms
//   draw   that song decoded with its notes (library::DescribeSong) and its
//          picture drawn at 1280 x 720 (SongPicture::Draw): goal under 50 ms
//
// Each is run once to warm up, then RUNS times (default 9); the median and
// the largest of the process's CPU time per run are printed, and the exit
// status is 0 only when both medians meet their goals. Headless (the
// offscreen platform unless QT_QPA_PLATFORM says otherwise).

#include "bulkfile/bulk_file.h"
#include "library/bulk_library.h"
#include "simulator/simulator.h"
#include "song/song_image.h"
#include "ui/library_window.h"
#include "ui/song_picture.h"

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <vector>

using song::SongImage;
using bulkfile::BulkFile;
using bulkfile::BulkRecord;
using bulkfile::WriteBulkFile;
using ui::LibraryPrompts;
using ui::LibraryWindow;
using ui::MemoryLibraryStore;
using ui::SongPicture;

namespace {

double CpuMs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

// The song that fills the memory: 994 blocks of track data on four tracks,
// notes of every gate form with rests between, a tempo change every 16
// measures in track 18, then the six header blocks.
std::vector<simulator::Block> LargestSong() {
    std::array<std::vector<uint8_t>, 20> tracks;
    for (int t : {0, 1, 2, 9}) {
        const size_t perTrack = (t < 2 ? 249 : 248) * size_t{128}; // 994 blocks
        auto& d = tracks[static_cast<size_t>(t)];
        uint8_t key = 36;
        while (d.size() + 8 < perTrack) {
            key = static_cast<uint8_t>(36 + (key * 7 + t) % 48);
            switch (d.size() % 3) {
            case 0: d.insert(d.end(), {0xC7, key, 0x64}); break;             // gate 7
            case 1: d.insert(d.end(), {0xD1, 0x40, key, 0x50}); break;       // gate 192
            default: d.insert(d.end(), {0xE0, 0x03, 0x00, key, 0x70}); break; // gate 384
            }
            d.insert(d.end(), {0xA0, 0x78}); // a rest of 120
        }
        d.resize(perTrack, 0xF8); // codes without effect fill the last block
    }
    return simulator::BuildSongBlocks(0, tracks, "BIGSONG", 1200, 0x1C);
}

template <typename Work>
std::pair<double, double> Measure(int runs, Work work) {
    work();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const double start = CpuMs();
        work();
        ms.push_back(CpuMs() - start);
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms.back()};
}

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;

    QTemporaryDir dir;
    const std::string path = dir.filePath(QStringLiteral("full.blk")).toStdString();
    BulkFile file;
    const std::vector<simulator::Block> blocks = LargestSong();
    for (const auto& b : blocks) {
        BulkRecord r{};
        std::copy(b.begin(), b.end(), r.begin());
        file.records.push_back(r);
    }
    const char name[] = "BIGSONG";
    std::copy(name, name + 7, file.songList.begin());
    file.songList[8] = static_cast<uint8_t>(blocks.size() >> 7);
    file.songList[9] = static_cast<uint8_t>(blocks.size() & 0x7F);
    if (!platform::Tell(nullptr, WriteBulkFile(path, file))) return 2;

    MemoryLibraryStore store;
    LibraryPrompts prompts;
    const auto [openMedian, openMax] = Measure(runs, [&] {
        LibraryWindow window(library::OpenBulkLibrary(path), store, prompts);
        window.setAttribute(Qt::WA_DeleteOnClose, false);
        window.ensurePolished();
        window.adjustSize();
    });

    const library::BulkLibrary lib = library::OpenBulkLibrary(path);
    if (!lib.Usable() || lib.songs[0].State() != library::ItemState::Whole) {
        std::fprintf(stderr, "novo_bench_library: the test file is not whole\n");
        return 2;
    }
    QImage image(1280, 720, QImage::Format_RGB32);
    long notes = 0;
    const auto [drawMedian, drawMax] = Measure(runs, [&] {
        SongImage song;
        library::SongProperties properties;
        library::SongNotes songNotes;
        lib.LoadSong(0, song);
        library::DescribeSong(song, properties, &songNotes);
        notes = properties.notes;
        SongPicture picture;
        picture.SetSong(QStringLiteral("Song 01  BIGSONG"), properties, songNotes);
        QPainter painter(&image);
        picture.Draw(painter, image.size());
    });

    std::printf("records %zu, notes %ld, runs %d (CPU ms: median / largest)\n", blocks.size(), notes, runs);
    std::printf("open and list a full backup   %7.2f / %7.2f   goal < 100 ms\n", openMedian, openMax);
    std::printf("decode and draw its song      %7.2f / %7.2f   goal <  50 ms\n", drawMedian, drawMax);
    return openMedian < 100.0 && drawMedian < 50.0 ? 0 : 1;
}
