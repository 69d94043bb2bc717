#pragma once
// A scripted user for the dialogs: while a GuiScript lives, every modal
// dialog, file dialog and message box of the program is answered from its
// steps, in order, instead of waiting for a person.
//
//   GuiScript script;
//   script.File(path);                                // the save dialog
//   script.Dialog("CReadyReceiveDlg").Press(1);       // "Start"
//   script.Message("The list cannot be properly received.");
//   SaveNovoDataFlow(&view);
//   script.ExpectDone();                              // all steps used, none wrong
//
// A dialog step names the dialog's class and lists what the user does in
// it; dialogs opened by those actions take the steps that follow. The
// dialog is shown (offscreen) and its posted events are handled after every
// action, as its own modal loop would. Anything that comes unexpected is
// noted as an error and answered with Cancel, so a wrong script fails the
// test instead of hanging it.

#include "platform/messagebox.h"
#include "ui/prompt_dlg.h"

#include <QString>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class QDialog;
namespace ui {
class CEntryListCtrl;
}

namespace guitest {

class GuiScript;

class DialogStep {
public:
    // Clicks button `id` (a skinned dialog's push button or a template control).
    DialogStep& Press(int id);
    // Presses the Escape key.
    DialogStep& Escape();
    // Clicks line `line` of list `listId`, scrolling it into view first.
    DialogStep& Select(int listId, int line);
    // Checks radio button `id`.
    DialogStep& Radio(int id);
    // Picks line `index` of drop-down list `id` (-1: none).
    DialogStep& Combo(int id, int index);
    // Anything else, on the running dialog.
    DialogStep& Do(std::function<void(QDialog&)> action);

private:
    friend class GuiScript;
    std::string className;
    std::vector<std::function<void(QDialog&)>> actions;
};

// The list of `dialog` with control id `id`; null when it has none.
ui::CEntryListCtrl* FindList(QDialog& dialog, int id);

class GuiScript final : public ui::DialogPrompter, public platform::MessagePresenter {
public:
    GuiScript();
    ~GuiScript() override;
    GuiScript(const GuiScript&) = delete;
    GuiScript& operator=(const GuiScript&) = delete;

    DialogStep& Dialog(const std::string& className);
    // A message box with exactly this text (any caption) / text and caption.
    void Message(const std::string& text);
    void Message(const std::string& text, const std::string& caption, int answer = platform::IdOk);
    // A message box whose text starts with `start` (any caption): a text
    // with a count that varies from run to run.
    void MessageStartingWith(const std::string& start);
    // A file dialog answered with `path`, or cancelled.
    void File(const std::string& path);
    void CancelFile();

    // Fails the current test when a step is left or anything went wrong.
    void ExpectDone() const;
    std::vector<std::string> errors;
    // What appeared, in order: "dialog CReadyReceiveDlg", "message <text>",
    // "file save BLK" / "file open MID".
    std::vector<std::string> seen;
    std::vector<ui::FileDialogRequest> fileRequests;
    std::vector<platform::RecordingMessageBox::Call> messages;

    int RunModal(QDialog& dialog) override;
    bool GetFileName(const ui::FileDialogRequest& request, QString& path) override;
    int Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) override;

private:
    struct Step {
        enum Kind { Dialog, Message, File } kind;
        DialogStep dialog;
        std::string text;
        std::string caption;
        bool anyCaption = true;
        int answer = platform::IdOk;
        std::string path;
        bool cancel = false;
        bool prefix = false;
    };
    std::deque<Step> steps_;
    platform::MessagePresenter* previousPresenter_;
};

// Handles the events posted so far (the notifications of the lists).
void ProcessPosted();

} // namespace guitest
