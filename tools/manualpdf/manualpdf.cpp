// novodesk-manualpdf: typesets the user manual (Markdown) into a PDF with
// Qt's own text layout and PDF writer - no TeX, no network.
//
//     novodesk-manualpdf [--preview DIR] MANUAL.md OUT.pdf
//
// Pictures are referenced relative to the Markdown file. A picture that
// cannot be loaded is an error: a manual with holes must not build. Every
// first-level heading starts a new page; a page of contents with page
// numbers follows the title page. The PDF is written through a temporary file and renamed
// at the end, so an interrupted build never leaves half a manual behind.
// --preview also renders every page into DIR/page-NN.png for proofreading.

#include "tools/manualpdf/manual_layout.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

namespace {

int Usage() {
    std::fprintf(stderr, "usage: novodesk-manualpdf [--preview DIR] MANUAL.md OUT.pdf\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    // The layout needs fonts but no screen: run on the offscreen platform
    // unless the caller chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    QStringList args = app.arguments().mid(1);
    QString previewDir;
    if (args.size() >= 2 && args[0] == QLatin1String("--preview")) {
        previewDir = args[1];
        args = args.mid(2);
    }
    if (args.size() != 2) return Usage();

    manualpdf::Manual manual;
    QString error;
    if (!manual.Load(args[0], &error)) {
        std::fprintf(stderr, "novodesk-manualpdf: %s\n", qPrintable(error));
        return 1;
    }
    if (!previewDir.isEmpty() && !manual.WritePreview(previewDir, &error)) {
        std::fprintf(stderr, "novodesk-manualpdf: %s\n", qPrintable(error));
        return 1;
    }
    if (!manual.WritePdf(args[1], &error)) {
        std::fprintf(stderr, "novodesk-manualpdf: %s\n", qPrintable(error));
        return 1;
    }
    std::printf("novodesk-manualpdf: %s, %d pages\n", qPrintable(QDir::toNativeSeparators(args[1])),
                manual.PageCount());
    return 0;
}
