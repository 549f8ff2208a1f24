// A private X server and a host window for the editor tests (Linux only):
// the plug-in's editor finds the server through DISPLAY, as in a real host.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/formathosts/hostWindow.h"
#include "tests/formathosts/peerPlugins.h"
#include "tests/support/privateXServer.h"

namespace formathost {

class EditorDisplay {
 public:
  // False when no server could be started (the caller skips, or fails
  // when the peers are required).
  bool start(int width, int height) {
    server_ = std::make_unique<PrivateXServer>();
    if (!server_->running()) return false;
    setenv("DISPLAY", server_->display.c_str(), 1);
#if defined(__SANITIZE_ADDRESS__)
    // The peers draw with OpenGL; Mesa's software driver, which libGL loads
    // for each context and unloads with it, keeps a few blocks for the
    // process's life. Held mapped here, the leak checker can name it (the
    // suppressions list it).
    dlopen("/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so", RTLD_NOW | RTLD_NODELETE);
#endif
    return window_.open(width, height);
  }
  std::string problem() const { return server_ ? server_->problem + window_.error() : std::string(); }
  HostWindow& window() { return window_; }

 private:
  std::unique_ptr<PrivateXServer> server_;
  HostWindow window_;
};

}  // namespace formathost

#define TONALITH_NEED_DISPLAY(display)                                                   \
  do {                                                                                   \
    if (!(display).start(640, 480)) {                                                    \
      if (formathost::peersRequired()) FAIL() << "no X server: " << (display).problem(); \
      GTEST_SKIP() << "no X server: " << (display).problem();                            \
    }                                                                                    \
  } while (0)
