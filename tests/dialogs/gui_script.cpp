/*
 * Builds a queue of expected windows, each paired with its scripted reply, and plays it back when
 * the program asks for one. Dialog, Message and File append steps; RunModal, GetFileName and Show
 * log what appeared, compare it with the front step and remove that step only on a match. The
 * DialogStep methods do nothing at once: they store closures that RunModal later runs on the live
 * dialog. An action may open a further window, which re-enters these handlers on the same queue.
 * ExpectDone comes last and turns noted errors and leftover steps into test failures.
 */
#include "gui_script.h"

#include "ui/entry_list_ctrl.h"
#include "ui/plain_dialog.h"
#include "ui/skinned_dialog.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCoreApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>

#include <gtest/gtest.h>

using ui::CEntryListCtrl;
using ui::CPlainDialog;
using ui::CSkinnedDialog;
using ui::FileDialogRequest;
using ui::SetDialogPrompter;

namespace guitest {

void ProcessPosted() {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

namespace {
// Null covers three cases: a dialog of neither family, an id the dialog lacks, and a template
// control that is not a button.
QAbstractButton* ButtonOf(QDialog& dialog, int id) {
    if (auto* skinned = qobject_cast<CSkinnedDialog*>(&dialog))
        return skinned->Button(id);
    if (auto* plain = qobject_cast<CPlainDialog*>(&dialog))
        return qobject_cast<QAbstractButton*>(plain->Control(id));
    return nullptr;
}
// The scripts name a dialog by its class alone ("CReadyReceiveDlg"); the
// meta-object's name carries the namespace as well ("ui::CReadyReceiveDlg").
std::string NameOf(QDialog& dialog) {
    const std::string name = dialog.metaObject()->className();
    // For "ui::CReadyReceiveDlg" the last "::" is at 2, so the name starts at 4.
    const size_t colons = name.rfind("::");
    return colons == std::string::npos ? name : name.substr(colons + 2);
}
} // namespace

CEntryListCtrl* FindList(QDialog& dialog, int id) {
    for (CEntryListCtrl* list : dialog.findChildren<CEntryListCtrl*>())
        if (list->ControlId() == id)
            return list;
    return nullptr;
}

DialogStep& DialogStep::Press(int id) {
    // The id is captured by value because the closure runs long after Press has returned. A
    // missing button fails the test directly, as the closure sees the dialog but not the script's
    // error list.
    actions.push_back([id](QDialog& d) {
        QAbstractButton* b = ButtonOf(d, id);
        if (b == nullptr) {
            ADD_FAILURE() << NameOf(d) << " has no button " << id;
            return;
        }
        // Handlers run inside click(), so a dialog opened by this button is played to its end
        // before click() returns. A disabled button ignores the click.
        b->click();
    });
    return *this;
}

DialogStep& DialogStep::Escape() {
    actions.push_back([](QDialog& d) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
        QCoreApplication::sendEvent(&d, &press);
    });
    return *this;
}

DialogStep& DialogStep::Select(int listId, int line) {
    actions.push_back([listId, line](QDialog& d) {
        CEntryListCtrl* list = FindList(d, listId);
        if (list == nullptr) {
            ADD_FAILURE() << NameOf(d) << " has no list " << listId;
            return;
        }
        const int first = list->ScrollPos() * CEntryListCtrl::kRows;
        if (line < first || line >= first + CEntryListCtrl::kSlots)
            list->OnHScroll(CEntryListCtrl::ThumbPosition, line / CEntryListCtrl::kRows);
        // The position is read again because the scroll may have changed it. In the same example
        // the slot is 25 - 2 * 10 = 5.
        const QPoint at = CEntryListCtrl::SlotRect(line - list->ScrollPos() * CEntryListCtrl::kRows).center();
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(at), list->mapToGlobal(QPointF(at)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(list, &press);
    });
    return *this;
}

DialogStep& DialogStep::Radio(int id) {
    actions.push_back([id](QDialog& d) {
        QAbstractButton* b = ButtonOf(d, id);
        if (b == nullptr) {
            ADD_FAILURE() << NameOf(d) << " has no radio button " << id;
            return;
        }
        b->click();
    });
    return *this;
}

DialogStep& DialogStep::Combo(int id, int index) {
    actions.push_back([id, index](QDialog& d) {
        auto* plain = qobject_cast<CPlainDialog*>(&d);
        auto* combo = plain ? qobject_cast<QComboBox*>(plain->Control(id)) : nullptr;
        if (combo == nullptr) {
            ADD_FAILURE() << NameOf(d) << " has no drop-down list " << id;
            return;
        }
        // Setting the index in code emits currentIndexChanged if it differs, but not activated,
        // which Qt keeps for user input.
        combo->setCurrentIndex(index);
    });
    return *this;
}

DialogStep& DialogStep::Do(std::function<void(QDialog&)> action) {
    actions.push_back(std::move(action));
    return *this;
}

// The current presenter must be saved before this object replaces it, or the destructor would have
// nothing to put back.
GuiScript::GuiScript() : previousPresenter_(&platform::GetMessagePresenter()) {
    SetDialogPrompter(this);
    platform::SetMessagePresenter(this);
}

GuiScript::~GuiScript() {
    // The prompter is cleared, whereas the message presenter returns to the one found at
    // construction.
    SetDialogPrompter(nullptr);
    platform::SetMessagePresenter(previousPresenter_);
}

DialogStep& GuiScript::Dialog(const std::string& className) {
    Step step{Step::Dialog, {}, {}, {}, true, platform::IdOk, {}, false};
    step.dialog.className = className;
    steps_.push_back(std::move(step));
    // A deque keeps references to its other elements valid when steps are added at the back or
    // removed at the front, so the caller can go on chaining actions.
    return steps_.back().dialog;
}

void GuiScript::Message(const std::string& text) {
    steps_.push_back(Step{Step::Message, {}, text, {}, true, platform::IdOk, {}, false});
}

void GuiScript::Message(const std::string& text, const std::string& caption, int answer) {
    steps_.push_back(Step{Step::Message, {}, text, caption, false, answer, {}, false});
}

void GuiScript::MessageStartingWith(const std::string& start) {
    steps_.push_back(Step{Step::Message, {}, start, {}, true, platform::IdOk, {}, false, true});
}

void GuiScript::File(const std::string& path) {
    steps_.push_back(Step{Step::File, {}, {}, {}, true, platform::IdOk, path, false});
}

void GuiScript::CancelFile() { steps_.push_back(Step{Step::File, {}, {}, {}, true, platform::IdOk, {}, true}); }

void GuiScript::ExpectDone() const {
    for (const std::string& e : errors)
        ADD_FAILURE() << e;
    for (const Step& s : steps_) {
        switch (s.kind) {
        case Step::Dialog: ADD_FAILURE() << "dialog " << s.dialog.className << " never appeared"; break;
        case Step::Message: ADD_FAILURE() << "message \"" << s.text << "\" never appeared"; break;
        case Step::File: ADD_FAILURE() << "file dialog never appeared"; break;
        }
    }
}

int GuiScript::RunModal(QDialog& dialog) {
    const std::string name = NameOf(dialog);
    seen.push_back("dialog " + name);
    // The empty test must come first, as front() needs an element. On a mismatch the step stays
    // queued for a later window.
    if (steps_.empty() || steps_.front().kind != Step::Dialog || steps_.front().dialog.className != name) {
        errors.push_back("unexpected dialog " + name);
        return CPlainDialog::IdCancel;
    }
    // Copied and removed before any action runs: a nested dialog must find its own step in front,
    // and the actions must outlive the queue entry.
    const DialogStep step = steps_.front().dialog;
    steps_.pop_front();

    if (auto* skinned = qobject_cast<CSkinnedDialog*>(&dialog))
        if (!skinned->Initialise())
            return CSkinnedDialog::kInitFailed;
    bool ended = false;
    int result = 0;
    const auto connection = QObject::connect(&dialog, &QDialog::finished, [&](int r) {
        ended = true;
        result = r;
    });
    dialog.setModal(true);
    dialog.show();
    ProcessPosted();
    for (const auto& action : step.actions) {
        // Checked before an action, not after, so ending the dialog with the last action is the
        // normal case.
        if (ended) {
            errors.push_back(name + " ended before all of its actions");
            break;
        }
        action(dialog);
        ProcessPosted();
    }
    // Disconnected before done() below, so the forced close is not recorded as a result.
    QObject::disconnect(connection);
    if (!ended) {
        errors.push_back(name + " was still open after its actions");
        dialog.done(CPlainDialog::IdCancel);
        return CPlainDialog::IdCancel;
    }
    return result;
}

bool GuiScript::GetFileName(const FileDialogRequest& request, QString& path) {
    fileRequests.push_back(request);
    seen.push_back(std::string("file ") + (request.save ? "save " : "open ") + request.defaultExtension.toStdString());
    if (steps_.empty() || steps_.front().kind != Step::File) {
        errors.push_back("unexpected file dialog");
        return false;
    }
    const Step step = steps_.front();
    steps_.pop_front();
    if (step.cancel)
        return false;
    path = QString::fromStdString(step.path);
    return true;
}

int GuiScript::Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) {
    messages.push_back({owner, text, caption, flags});
    seen.push_back("message " + text);
    const auto matches = [&](const Step& step) {
        return step.prefix ? text.starts_with(step.text) : text == step.text;
    };
    // A caption counts only if the step gave one. An unmatched box is answered with IdOk, not a
    // cancel, and leaves the step in place.
    if (steps_.empty() || steps_.front().kind != Step::Message || !matches(steps_.front()) ||
        (!steps_.front().anyCaption && steps_.front().caption != caption)) {
        errors.push_back("unexpected message \"" + text + "\" (caption \"" + caption + "\")");
        return platform::IdOk;
    }
    const int answer = steps_.front().answer;
    steps_.pop_front();
    return answer;
}

} // namespace guitest
