// A fixture for tests that play a host embedding an editor: the suite's own
// Xvfb on a display number of 140..149, and for each test a connection and
// a mapped top-level window of the editor's size (the host's window).
// Include it last: it brings Xlib, whose macros clash with other headers.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/privateXServer.h"

#include <X11/Xlib.h>

template <class Base = testing::Test>
class HostWindowFixture : public Base {
 protected:
  static void SetUpTestSuite() { server = new PrivateXServer("1024x768x24", 140, 149); }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!server->running()) GTEST_SKIP() << "Xvfb could not be started: " << server->problem;
    setenv("DISPLAY", server->display.c_str(), 1);
    x = XOpenDisplay(server->display.c_str());
    ASSERT_NE(x, nullptr);
    parent = XCreateSimpleWindow(x, DefaultRootWindow(x), 0, 0, 720, 445, 0, BlackPixel(x, 0), WhitePixel(x, 0));
    XMapWindow(x, parent);
    XSync(x, False);
  }
  void TearDown() override {
    if (!x) return;
    XDestroyWindow(x, parent);
    XCloseDisplay(x);
    x = nullptr;
  }

  static inline PrivateXServer* server = nullptr;
  Display* x = nullptr;
  Window parent = 0;
};
