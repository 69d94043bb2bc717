#pragma once
// The manual as a typeset document: Markdown in, A4 pages out.
//
// Load() reads the Markdown, resolves every picture relative to the file and
// fails on the first one that cannot be loaded, styles the headings, tables
// and pictures, breaks the page before every first-level heading but the
// title, and adds a contents list of the first- and second-level headings
// with their page numbers on the page after the title and its introduction.

#include <QImage>
#include <QSizeF>
#include <QString>
#include <QTextBlock>
#include <QTextDocument>

#include <memory>

namespace manualpdf {

class Manual {
public:
    Manual();
    ~Manual();

    bool Load(const QString& markdownPath, QString* error);
    // Writes the PDF through a temporary file beside `pdfPath`, renamed into
    // place only when every page has been written.
    bool WritePdf(const QString& pdfPath, QString* error) const;
    // One PNG a page (page-01.png, ...) at 100 dots per inch.
    bool WritePreview(const QString& folder, QString* error) const;
    // Page `page` (from 0) as the PDF draws it, on a white A4 image of
    // `dotsPerInch` that says its resolution.
    QImage PageImage(int page, int dotsPerInch) const;

    int PageCount() const;
    QString Title() const { return title_; }
    // The text as typeset, the contents included (tabs between a contents
    // line's heading and its page number).
    QString Text() const { return doc_ ? doc_->toPlainText() : QString(); }
    // The page (from 1) on which the heading with this text starts; 0 when
    // there is no such heading.
    int PageOfHeading(const QString& text) const;

private:
    void StyleDocument();
    bool CheckPictures(QString* error);
    void AddContents();
    void KeepHeadingsWithText();
    int PageOf(const QTextBlock& block) const;
    void PaintPage(class QPainter& painter, int page, double scale) const;

    std::unique_ptr<QTextDocument> doc_;
    QString title_;
    QSizeF page_; // text area of one page, layout units
};

} // namespace manualpdf
