// A host window on the suite's private X server and the LV2 plug-in
// in-process (lv2InProcess.h), its audio thread stopped after each test.
// Include it last: it brings Xlib.
#pragma once

#include "tests/support/lv2InProcess.h"

// Last: Xlib.
#include "tests/support/hostWindowFixture.h"

class Lv2InProcessFixture : public HostWindowFixture<> {
 protected:
  void SetUp() override {
    HostWindowFixture::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    ASSERT_TRUE(lv2.ready());
  }
  void TearDown() override {
    lv2.stopAudio();
    HostWindowFixture::TearDown();
  }

  Lv2InProcess lv2;
};
