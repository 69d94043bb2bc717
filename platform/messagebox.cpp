/*
 * Sends each message to the presenter installed at that moment, or to a built-in stderr one when
 * none is, and picks an affirmative answer where nobody is there to choose.
 */
#include "platform/messagebox.h"

#include <atomic>
#include <cstdio>

namespace platform {

namespace {
StderrMessageBox stderrBox;
// Atomic for the pointer alone: an installed presenter must outlive any call still using it.
std::atomic<MessagePresenter*> presenter{nullptr};

int DefaultAnswer(unsigned flags) {
    // The low four bits carry the buttons, the icon sits above them: 0x24 (question icon, yes/no)
    // masks to 0x4 and gives IdYes.
    switch (flags & 0xF) {
    case MbYesNo:
    case MbYesNoCancel: return IdYes;
    default: return IdOk;
    }
}
} // namespace

int StderrMessageBox::Show(const void*, const std::string& text, const std::string& caption, unsigned flags) {
    if (caption.empty())
        std::fprintf(stderr, "%s\n", text.c_str());
    else
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), text.c_str());
    return DefaultAnswer(flags);
}

int RecordingMessageBox::Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) {
    calls.push_back({owner, text, caption, flags});
    // A scripted answer is returned unchecked, even if the buttons in flags do not offer it.
    if (!answers.empty()) {
        int a = answers.front();
        answers.erase(answers.begin());
        return a;
    }
    return DefaultAnswer(flags);
}

std::vector<std::string> RecordingMessageBox::Texts() const {
    std::vector<std::string> out;
    for (const auto& c : calls) out.push_back(c.text);
    return out;
}

void SetMessagePresenter(MessagePresenter* p) { presenter.store(p); }

MessagePresenter& GetMessagePresenter() {
    // Loaded once, so the null test and the dereference see the same pointer.
    MessagePresenter* p = presenter.load();
    return p ? *p : stderrBox;
}

int ShowMessage(const void* owner, const std::string& text, const std::string& caption, unsigned flags) {
    return GetMessagePresenter().Show(owner, text, caption, flags);
}

} // namespace platform
