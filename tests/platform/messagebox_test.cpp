/*
 * Checks that a scoped recorder takes the place of the current message presenter, logs the calls
 * to ShowMessage and supplies their answers, and that the earlier presenter is back afterwards.
 */
#include "platform/messagebox.h"

#include <gtest/gtest.h>

using namespace platform;

TEST(MessageBox, ARecorderKeepsOwnerTextAndCaptionAndAnswersFromItsScript) {
    ScopedMessageRecorder rec;
    int owner = 0;
    rec.recorder.answers = {IdNo};
    EXPECT_EQ(ShowMessage(&owner, "Send all?", "", MbYesNo), IdNo);
    // One answer is scripted for two calls, so this one must manage without.
    EXPECT_EQ(ShowMessage(nullptr, "No data to be sent.", "!?"), IdOk);
    ASSERT_EQ(rec.recorder.calls.size(), 2u);
    EXPECT_EQ(rec.recorder.calls[0].owner, &owner);
    EXPECT_EQ(rec.recorder.calls[1].text, "No data to be sent.");
    EXPECT_EQ(rec.recorder.calls[1].caption, "!?");
}

TEST(MessageBox, TheRecorderIsRemovedAtTheEndOfItsScope) {
    MessagePresenter* before = &GetMessagePresenter();
    {
        ScopedMessageRecorder rec;
        EXPECT_EQ(&GetMessagePresenter(), &rec.recorder);
    }
    EXPECT_EQ(&GetMessagePresenter(), before);
}
