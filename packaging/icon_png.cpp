// novodesk-iconpng: writes every size of the program's icon (the .ico that
// tools/artwork draws) as a PNG for the desktop's icon theme:
//     novodesk-iconpng ICON.ico OUTDIR   ->   OUTDIR/<n>x<n>/apps/novodesk.png

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QImageReader>

#include <cstdio>

int main(int argc, char** argv) {
    // Set before the application object exists, because Qt picks its platform plugin while
    // constructing it. "offscreen" needs no display; a value already in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: novodesk-iconpng ICON.ico OUTDIR\n");
        return 2;
    }
    QImageReader reader(args[1], "ICO");
    int written = 0;
    for (int i = 0; i < reader.imageCount(); ++i) {
        if (!reader.jumpToImage(i)) break;
        const QImage image = reader.read();
        // The folder name has one number for both sides, so only square pictures fit; an
        // undecodable one is skipped and the rest still go out.
        if (image.isNull() || image.width() != image.height()) continue;
        const QString dir = QStringLiteral("%1/%2x%2/apps").arg(args[2]).arg(image.width());
        const QString path = dir + QStringLiteral("/novodesk.png");
        // mkpath also succeeds when the folder exists. The first failure ends the run, and PNGs
        // written before it stay.
        if (!QDir().mkpath(dir) || !image.save(path, "PNG")) {
            std::fprintf(stderr, "novodesk-iconpng: cannot write %s\n", qPrintable(path));
            return 1;
        }
        ++written;
    }
    // Also reached when the file cannot be read, as the loop then never runs.
    if (written == 0) {
        std::fprintf(stderr, "novodesk-iconpng: no square picture in %s: %s\n", qPrintable(args[1]),
                     qPrintable(reader.errorString()));
        return 1;
    }
    return 0;
}
