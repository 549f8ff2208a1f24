// The editor's size from the desktop's settings as X11 gives them (GDK_SCALE, Xft.dpi).
#include <gtest/gtest.h>

#include "toolkit/CFrameWindow.h"

TEST(EditorScaleSettings, DesktopSettings) {
  const struct {
    const char* gdkScale;
    const char* xftDpi;
    int percent;
  } kDesktops[] = {
      {nullptr, nullptr, 0}, {"2", nullptr, 200},     {"2", "96", 200},  // the whole factor wins
      {nullptr, "144", 150}, {nullptr, "120.0", 125}, {nullptr, "96", 100}, {"x", "192", 200}, {"0", nullptr, 0},
      {"1.5", nullptr, 0},   {nullptr, "nan", 0},     {nullptr, "1e9", 0},  {nullptr, "", 0},
  };
  for (const auto& d : kDesktops)
    EXPECT_EQ(desktopScalePercentFrom(d.gdkScale, d.xftDpi), d.percent)
        << (d.gdkScale ? d.gdkScale : "-") << " " << (d.xftDpi ? d.xftDpi : "-");
}
