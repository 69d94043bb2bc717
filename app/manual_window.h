#pragma once
// Help > Manual in the program's own window: the manual's Markdown source
// (docs/manual/manual.md, with its pictures) rendered by Qt, so that the
// manual shows also on a desktop without a PDF viewer; the typeset PDF is
// one button away. The build copies the source beside the programs
// (manual/manual.md, pictures in screenshots/), an installation puts it
// under share/doc/novodesk/ the same way.

#include <QDialog>
#include <QString>

class QPushButton;
class QTextBrowser;

namespace app {

// The source's place relative to a folder that holds it.
inline constexpr const char* kManualSourceName = "manual/manual.md";

// The manual's source beside the program in `programDir`, else the installed
// one in `programDir`/../share/doc/novodesk; empty when there is none.
QString FindManualSource(const QString& programDir);

class ManualWindow final : public QDialog {
    Q_OBJECT
public:
    // Shows `source`; the PDF button opens the PDF found from `programDir`
    // (OpenManual) and is disabled when there is none.
    ManualWindow(const QString& source, const QString& programDir, QWidget* parent = nullptr);

    QTextBrowser* Text() const { return text_; }
    QPushButton* PdfButton() const { return pdf_; }

private:
    QTextBrowser* text_;
    QPushButton* pdf_;
};

} // namespace app
