// The one export of libportlynx_dialog.so (portlib/port_dialog_module.h).
// Everything else in the module is hidden.

#include "portlib/port_dialog_module.h"
#include "portlib/port_select_dlg.h"

#include <QApplication>

#include <type_traits>

using portlib::CPortSelectDlg;
using portlib::SystemLanguageFlag;

namespace {

QString FromUtf8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

} // namespace

extern "C" __attribute__((visibility("default"))) int32_t PortDialogRun(const char* caption, const char* inputLabel,
                                                                        const char* outputLabel,
                                                                        PortDialogPort* input, PortDialogPort* output) {
    // The module makes no application object of its own: the dialog needs
    // the caller's (novodesk's); without one there is nothing to show.
    if (!input || !output || !qobject_cast<QApplication*>(QCoreApplication::instance())) return -1;
    static const int languageFlag = SystemLanguageFlag();
    CPortSelectDlg dialog(FromUtf8(caption), FromUtf8(inputLabel), FromUtf8(outputLabel), *input, *output,
                          languageFlag, QApplication::activeWindow());
    return dialog.RunModal() ? 1 : 0;
}

// libportlynx.so calls it through this pointer type.
static_assert(std::is_same_v<decltype(&PortDialogRun), PFN_PortDialogRun>);
