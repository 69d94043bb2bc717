#pragma once
// The message box: the one way the system reports a failure or asks a
// yes/no question. The flows call ShowMessage (the device and file
// operations return what they have to tell in their result, and the flow
// that called one tells it); a front end installs the real presenter (a Qt
// message box in the GUI, a line on stderr in novox) and tests install a
// RecordingMessageBox.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Buttons, as the flags of the call that the protocol code was written for.
enum MessageButtons : unsigned { MbOk = 0x0, MbOkCancel = 0x1, MbYesNo = 0x4, MbYesNoCancel = 0x3 };
enum MessageIcon : unsigned { MbIconNone = 0x0, MbIconStop = 0x10, MbIconQuestion = 0x20, MbIconExclamation = 0x30, MbIconInformation = 0x40 };
// Answers.
enum MessageResult : int { IdOk = 1, IdCancel = 2, IdYes = 6, IdNo = 7 };

class MessagePresenter {
public:
    virtual ~MessagePresenter() = default;
    // `owner` is the window the box belongs to (opaque here; null for none).
    virtual int Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) = 0;
};

// Writes "caption: text" (or just the text when the caption is empty) as a
// line on stderr and answers OK / Yes.
class StderrMessageBox final : public MessagePresenter {
public:
    int Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) override;
};

// Keeps every call; answers from a queue of scripted answers, then with the
// default answer (OK, or Yes for a question).
class RecordingMessageBox final : public MessagePresenter {
public:
    struct Call {
        const void* owner;
        std::string text;
        std::string caption;
        unsigned flags;
    };
    int Show(const void* owner, const std::string& text, const std::string& caption, unsigned flags) override;
    std::vector<Call> calls;
    std::vector<int> answers; // consumed front first
    std::vector<std::string> Texts() const;
};

// Installs a presenter (the caller keeps ownership); nullptr restores the
// default, StderrMessageBox.
void SetMessagePresenter(MessagePresenter* presenter);
MessagePresenter& GetMessagePresenter();

// MessageBoxA's place.
int ShowMessage(const void* owner, const std::string& text, const std::string& caption = "", unsigned flags = MbOk);

// What a file operation that may fail came to (reading or writing a bulk
// file, writing a MIDI file): done, or failed with the message the system
// shows for it, verbatim ("" for a failure that has nothing to tell). The
// operation shows nothing: the flow that called it tells the message (Tell).
class Outcome {
public:
    static Outcome Done() { return Outcome(true, {}); }
    static Outcome Failed(std::string message = {}) { return Outcome(false, std::move(message)); }

    bool Succeeded() const { return done_; }
    explicit operator bool() const { return done_; }
    const std::string& Message() const { return message_; }
    // 1 when done, 0 otherwise: the operations' old return values.
    int Code() const { return done_ ? 1 : 0; }

private:
    Outcome(bool done, std::string message) : done_(done), message_(std::move(message)) {}
    bool done_;
    std::string message_;
};

// A flow's way to tell an Outcome (or any result with a Message()): shows
// its message, when it has one, owned by `owner` with an empty caption, and
// returns the result. A flow with a device session tells through the
// session's front end instead (devicelink::Tell), which also knows a
// LinkResult whose message belongs to no window.
template <typename Result>
Result Tell(const void* owner, Result result) {
    if (const std::string_view text = result.Message(); !text.empty()) ShowMessage(owner, std::string(text));
    return result;
}

// Installs a RecordingMessageBox for the lifetime of the object (tests).
class ScopedMessageRecorder {
public:
    ScopedMessageRecorder() : previous_(&GetMessagePresenter()) { SetMessagePresenter(&recorder); }
    ~ScopedMessageRecorder() { SetMessagePresenter(previous_); }
    ScopedMessageRecorder(const ScopedMessageRecorder&) = delete;
    ScopedMessageRecorder& operator=(const ScopedMessageRecorder&) = delete;
    RecordingMessageBox recorder;

private:
    MessagePresenter* previous_;
};

} // namespace platform
