#include "tools/manualpdf/manual_layout.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>
#include <QUrl>

#include <cmath>
#include <utility>
#include <vector>

namespace manualpdf {

namespace {

// A4 with room for the footer in the bottom margin, in millimetres.
constexpr double kPageWidthMm = 210.0;
constexpr double kPageHeightMm = 297.0;
constexpr double kMarginSideMm = 22.0;
constexpr double kMarginTopMm = 20.0;
constexpr double kMarginBottomMm = 24.0;
constexpr int kPdfResolution = 300;
constexpr int kPreviewResolution = 100;
constexpr double kFooterPointSize = 8.5;

const QColor kHeadingColour(11, 93, 102);
const QColor kRuleColour(160, 170, 176);
const QColor kCodeBackground(236, 241, 242);

// Layout units are the pixels of the text layout, whose fonts are sized at
// the screen's logical resolution; pages are measured in the same units.
double LayoutDpi() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->logicalDotsPerInchY() : 96.0;
}

double MmToLayout(double mm) { return mm / 25.4 * LayoutDpi(); }

int HeadingLevel(const QTextBlock& block) { return block.blockFormat().headingLevel(); }

} // namespace

Manual::Manual() = default;
Manual::~Manual() = default;

bool Manual::Load(const QString& markdownPath, QString* error) {
    QFile file(markdownPath);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("cannot read %1: %2").arg(markdownPath, file.errorString());
        return false;
    }
    const QString text = QString::fromUtf8(file.readAll());

    doc_ = std::make_unique<QTextDocument>();
    QFont body(QStringLiteral("Liberation Sans"));
    body.setStyleHint(QFont::SansSerif);
    body.setPointSizeF(10.0);
    doc_->setDefaultFont(body);
    doc_->setDocumentMargin(0);
    // Pictures are resolved against the Markdown file's folder.
    doc_->setBaseUrl(QUrl::fromLocalFile(QFileInfo(markdownPath).absolutePath() + QLatin1Char('/')));
    doc_->setMarkdown(text, QTextDocument::MarkdownDialectGitHub);

    page_ = QSizeF(MmToLayout(kPageWidthMm - 2 * kMarginSideMm),
                   MmToLayout(kPageHeightMm - kMarginTopMm - kMarginBottomMm));
    doc_->setPageSize(page_);

    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        if (HeadingLevel(b) == 1) {
            title_ = b.text();
            break;
        }
    }
    if (title_.isEmpty()) {
        *error = QStringLiteral("%1 has no first-level heading to take the title from").arg(markdownPath);
        return false;
    }
    if (!CheckPictures(error)) return false;
    StyleDocument();
    AddContents();
    return true;
}

bool Manual::CheckPictures(QString* error) {
    const double maxWidth = page_.width();
    const double maxHeight = page_.height() * 0.8;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        bool onlyPictures = true;
        bool anyPicture = false;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (!fragment.isValid()) continue;
            if (!fragment.charFormat().isImageFormat()) {
                if (!fragment.text().trimmed().isEmpty()) onlyPictures = false;
                continue;
            }
            anyPicture = true;
            QTextImageFormat picture = fragment.charFormat().toImageFormat();
            const QVariant loaded = doc_->resource(QTextDocument::ImageResource, QUrl(picture.name()));
            const QImage image = loaded.value<QImage>();
            if (image.isNull()) {
                *error = QStringLiteral("picture %1 cannot be loaded (relative to %2)")
                             .arg(picture.name(), doc_->baseUrl().toLocalFile());
                return false;
            }
            // Screenshots keep their pixel size (one screen pixel a layout
            // unit) unless they would not fit the page.
            double w = image.width();
            double h = image.height();
            const double shrink = std::min({1.0, maxWidth / w, maxHeight / h});
            picture.setWidth(w * shrink);
            picture.setHeight(h * shrink);
            QTextCursor cursor(doc_.get());
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(picture);
        }
        if (anyPicture && onlyPictures) {
            QTextCursor cursor(b);
            QTextBlockFormat format = b.blockFormat();
            format.setAlignment(Qt::AlignHCenter);
            format.setTopMargin(6);
            format.setBottomMargin(10);
            cursor.setBlockFormat(format);
        }
    }
    return true;
}

void Manual::StyleDocument() {
    bool firstTitle = true;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        // Lines of a fenced code block (commands to type): a tinted band.
        if (b.blockFormat().hasProperty(QTextFormat::BlockCodeFence)) {
            QTextBlockFormat format = b.blockFormat();
            format.setBackground(kCodeBackground);
            format.setLeftMargin(8);
            format.setTopMargin(0);
            format.setBottomMargin(0);
            format.setNonBreakableLines(true);
            QTextCursor(b).setBlockFormat(format);
            continue;
        }
        const int level = HeadingLevel(b);
        if (level < 1 || level > 3) continue;
        QTextCursor cursor(b);
        QTextBlockFormat format = b.blockFormat();
        QTextCharFormat chars;
        chars.setFontWeight(QFont::Bold);
        chars.setForeground(kHeadingColour);
        switch (level) {
        case 1:
            chars.setFontPointSize(firstTitle ? 26 : 19);
            format.setTopMargin(firstTitle ? 60 : 0);
            format.setBottomMargin(firstTitle ? 20 : 14);
            // Every chapter starts on a page of its own.
            if (!firstTitle) format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
            firstTitle = false;
            break;
        case 2:
            chars.setFontPointSize(14);
            format.setTopMargin(16);
            format.setBottomMargin(6);
            break;
        default:
            chars.setFontPointSize(11.5);
            format.setTopMargin(10);
            format.setBottomMargin(4);
            break;
        }
        // A heading never ends a page alone.
        format.setNonBreakableLines(true);
        cursor.setBlockFormat(format);
        cursor.select(QTextCursor::BlockUnderCursor);
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(chars);
    }

    // Tables: thin ruled cells across the text width.
    for (QTextFrame* frame : doc_->rootFrame()->childFrames()) {
        auto* table = qobject_cast<QTextTable*>(frame);
        if (!table) continue;
        QTextTableFormat format = table->format();
        format.setBorder(0.6);
        format.setBorderBrush(kRuleColour);
        format.setBorderStyle(QTextFrameFormat::BorderStyle_Solid);
        format.setBorderCollapse(false);
        format.setCellPadding(4);
        format.setCellSpacing(0);
        format.setWidth(QTextLength(QTextLength::PercentageLength, 100));
        format.setTopMargin(4);
        format.setBottomMargin(10);
        table->setFormat(format);
    }
}

void Manual::KeepHeadingsWithText() {
    // A heading at the foot of a page, its text on the next: move the
    // heading over. Top to bottom, so that each move is seen by the
    // headings after it.
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        const int level = HeadingLevel(b);
        if (level < 1 || !b.next().isValid()) continue;
        if (b.blockFormat().pageBreakPolicy() & QTextFormat::PageBreak_AlwaysBefore) continue;
        if (PageOf(b) == PageOf(b.next())) continue;
        QTextBlockFormat format = b.blockFormat();
        format.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
        QTextCursor(b).setBlockFormat(format);
    }
}

void Manual::AddContents() {
    // The contents go before the second first-level heading, which starts
    // the first chapter on a new page.
    std::vector<QTextBlock> headings;
    QTextBlock firstChapter;
    int firstLevelSeen = 0;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next()) {
        const int level = HeadingLevel(b);
        if (level == 1 && ++firstLevelSeen == 2) firstChapter = b;
        if (firstLevelSeen >= 2 && (level == 1 || level == 2)) headings.push_back(b);
    }
    if (!firstChapter.isValid()) {
        KeepHeadingsWithText();
        return;
    }

    // Everything is appended to the block before the first chapter, so the
    // chapter's heading keeps its own block and formats.
    QTextCursor cursor(firstChapter.previous());
    cursor.movePosition(QTextCursor::EndOfBlock);

    // The contents take a page of their own after the title page.
    QTextBlockFormat title;
    title.setPageBreakPolicy(QTextFormat::PageBreak_AlwaysBefore);
    title.setBottomMargin(10);
    QTextCharFormat titleChars;
    titleChars.setFontWeight(QFont::Bold);
    titleChars.setFontPointSize(14);
    titleChars.setForeground(kHeadingColour);
    cursor.insertBlock(title, titleChars);
    cursor.insertText(QStringLiteral("Contents"));

    // "Title<tab>page" with the page right-aligned at the text edge; the
    // numbers are filled in once the layout knows the pages.
    std::vector<std::pair<int, QTextBlock>> lines; // (position of the number, heading)
    for (const QTextBlock& heading : headings) {
        const bool chapter = HeadingLevel(heading) == 1;
        QTextBlockFormat line;
        // Tab positions count from the block's own left margin.
        const double indent = chapter ? 0 : 18;
        line.setTabPositions({QTextOption::Tab(page_.width() - indent - 1, QTextOption::RightTab)});
        line.setLeftMargin(indent);
        line.setTopMargin(chapter ? 5 : 0);
        QTextCharFormat chars;
        chars.setFontPointSize(chapter ? 10.5 : 10);
        chars.setFontWeight(chapter ? QFont::Bold : QFont::Normal);
        cursor.insertBlock(line, chars);
        cursor.insertText(heading.text() + QLatin1Char('\t'));
        lines.emplace_back(cursor.position(), heading);
    }
    KeepHeadingsWithText();

    // Insert the page numbers from the last to the first so that the noted
    // positions stay valid.
    for (auto it = lines.rbegin(); it != lines.rend(); ++it) {
        QTextCursor number(doc_.get());
        number.setPosition(it->first);
        number.insertText(QString::number(PageOf(it->second)));
    }
}

int Manual::PageOf(const QTextBlock& block) const {
    const QRectF box = doc_->documentLayout()->blockBoundingRect(block);
    return static_cast<int>(std::floor((box.top() + 0.5) / page_.height())) + 1;
}

int Manual::PageOfHeading(const QString& text) const {
    if (!doc_) return 0;
    for (QTextBlock b = doc_->begin(); b.isValid(); b = b.next())
        if (HeadingLevel(b) >= 1 && b.text() == text) return PageOf(b);
    return 0;
}

int Manual::PageCount() const { return doc_ ? doc_->pageCount() : 0; }

void Manual::PaintPage(QPainter& painter, int page, double scale) const {
    const double left = MmToLayout(kMarginSideMm);
    const double top = MmToLayout(kMarginTopMm);
    painter.save();
    painter.scale(scale, scale);
    painter.translate(left, top - page * page_.height());
    // What the layout pushed onto the next page starts exactly at this page's
    // lower edge: keep its first row of pixels off this page.
    doc_->drawContents(&painter, QRectF(0, page * page_.height(), page_.width(), page_.height() - 1));
    painter.restore();

    // Footer: a rule, the title on the left, the page number on the right.
    painter.save();
    painter.scale(scale, scale);
    const double footerTop = top + page_.height() + MmToLayout(6);
    painter.setPen(QPen(kRuleColour, 0.6));
    painter.drawLine(QPointF(left, footerTop), QPointF(left + page_.width(), footerTop));
    // The footer's font is sized in layout units, as the text's fonts are:
    // a point size alone would be taken at the device's resolution and then
    // scaled once more with the page (three times too large at 300 dpi).
    QFont footer(QStringLiteral("Liberation Sans"));
    footer.setPointSizeF(kFooterPointSize * LayoutDpi() / painter.device()->logicalDpiY());
    painter.setFont(footer);
    painter.setPen(QColor(90, 96, 100));
    const QRectF band(left, footerTop + 2, page_.width(), MmToLayout(6));
    painter.drawText(band, Qt::AlignLeft | Qt::AlignTop, title_);
    painter.drawText(band, Qt::AlignRight | Qt::AlignTop, QString::number(page + 1));
    painter.restore();
}

bool Manual::WritePdf(const QString& pdfPath, QString* error) const {
    // QSaveFile writes beside the target and renames on commit.
    QSaveFile out(pdfPath);
    if (!out.open(QIODevice::WriteOnly)) {
        *error = QStringLiteral("cannot write %1: %2").arg(pdfPath, out.errorString());
        return false;
    }
    {
        QPdfWriter writer(&out);
        writer.setResolution(kPdfResolution);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0)));
        writer.setTitle(title_);
        writer.setCreator(QStringLiteral("novodesk-manualpdf"));
        QPainter painter;
        if (!painter.begin(&writer)) {
            *error = QStringLiteral("cannot start a PDF in %1").arg(pdfPath);
            out.cancelWriting();
            return false;
        }
        const double scale = kPdfResolution / LayoutDpi();
        const int pages = PageCount();
        for (int page = 0; page < pages; ++page) {
            if (page > 0 && !writer.newPage()) {
                *error = QStringLiteral("cannot add page %1 to %2").arg(page + 1).arg(pdfPath);
                painter.end();
                out.cancelWriting();
                return false;
            }
            PaintPage(painter, page, scale);
        }
        painter.end();
    }
    if (!out.commit()) {
        *error = QStringLiteral("cannot write %1: %2").arg(pdfPath, out.errorString());
        return false;
    }
    return true;
}

QImage Manual::PageImage(int page, int dotsPerInch) const {
    const QSize size(static_cast<int>(kPageWidthMm / 25.4 * dotsPerInch),
                     static_cast<int>(kPageHeightMm / 25.4 * dotsPerInch));
    QImage image(size, QImage::Format_RGB32);
    // The image is a page at this resolution, as the PDF is at its own.
    const int dotsPerMetre = static_cast<int>(std::lround(dotsPerInch / 0.0254));
    image.setDotsPerMeterX(dotsPerMetre);
    image.setDotsPerMeterY(dotsPerMetre);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    PaintPage(painter, page, dotsPerInch / LayoutDpi());
    painter.end();
    return image;
}

bool Manual::WritePreview(const QString& folder, QString* error) const {
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot create %1").arg(folder);
        return false;
    }
    for (int page = 0; page < PageCount(); ++page) {
        const QImage image = PageImage(page, kPreviewResolution);
        const QString path = QDir(folder).filePath(QStringLiteral("page-%1.png").arg(page + 1, 2, 10, QLatin1Char('0')));
        if (!image.save(path)) {
            *error = QStringLiteral("cannot write %1").arg(path);
            return false;
        }
    }
    return true;
}

} // namespace manualpdf
