// The dialogs on lists filled by hand, without a sequencer.
#include <gtest/gtest.h>
