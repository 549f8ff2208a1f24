// The single-precision entry point: its output is the double path's output,
// limited to the float range and rounded, sample for sample, whatever the
// block length, in stereo and in mono, non-finite input samples included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "dsp/brBiquadFilter.h"
#include "engineFixture.h"

TEST(FloatOutput, IsTheDoublePathLimitedToTheFloatRange) {
  const double top = std::numeric_limits<float>::max();
  // Loud enough that some samples pass the float range: the master gain at
  // +40 dB (a band outside the fused cascade), or at 0 dB with bells of
  // +24 dB stacked twice (one fused run of ten or of fourteen sections).
  struct Setup {
    const char* name;
    int bells;
  };
  for (const Setup setup : {Setup{"master gain", 0}, Setup{"ten sections", 5}, Setup{"fourteen sections", 7}})
    for (int stereoMode : {0, 2})
      for (int length : {1, 2, 7, 64, 513}) {
        Engine single, twin;
        for (Engine* e : {&single, &twin}) {
          e->plain(kParamStereoMode, static_cast<float>(stereoMode));
          if (setup.bells == 0) e->band(0, kBandGain, 40);  // master gain, x100
          for (int b = 0; b < setup.bells; ++b) {
            const int band = e->addBand(1, 200.0f * static_cast<float>(b + 1), 24.0f, 0.71f, 2.0f);
            e->band(band, kBandStack, 1);  // "2x"
          }
        }
        {
          // The glides end on silence, so the blocks below run the steady paths.
          std::vector<float> silence(512, 0.0f), sink(512);
          std::vector<double> quiet(512, 0.0);
          for (int i = 0; i < 16; ++i) {
            float* in[2] = {silence.data(), silence.data()};
            float* out[2] = {sink.data(), sink.data()};
            single.fx->processReplacing(in, out, 512);
            twin.process(quiet, quiet, 512);
          }
        }
        std::vector<float> l(length), r(length);
        for (int i = 0; i < length; ++i) {
          // Loud enough that the gain carries some samples past the float range.
          l[i] = (i % 3 == 0 ? 3e38f : 1e-3f) * (i % 2 ? -1.0f : 1.0f);
          r[i] = static_cast<float>(i) * 1e36f;
        }
        // Non-finite input samples become silence on either entry point.
        for (int i = 5; i < length; i += 11) {
          l[i] = std::numeric_limits<float>::infinity();
          r[i - 1] = std::numeric_limits<float>::quiet_NaN();
          if (i + 3 < length) r[i + 3] = -std::numeric_limits<float>::infinity();
        }
        for (int block = 0; block < 3; ++block) {
          std::vector<double> dl(l.begin(), l.end()), dr(r.begin(), r.end());
          std::vector<float> ol = l, orr = r;
          float* in[2] = {l.data(), r.data()};
          float* out[2] = {ol.data(), orr.data()};
          single.fx->processReplacing(in, out, length);
          double* io[2] = {dl.data(), dr.data()};
          twin.fx->processDoubleReplacing(io, io, length);
          int limited = 0;
          for (int i = 0; i < length; ++i) {
            limited += std::fabs(dl[i]) > top;
            ASSERT_EQ(ol[i], static_cast<float>(std::clamp(dl[i], -top, top)))
                << setup.name << ", " << length << " samples, mode " << stereoMode << ", left " << i;
            ASSERT_EQ(orr[i], static_cast<float>(std::clamp(dr[i], -top, top)))
                << setup.name << ", " << length << " samples, right " << i;
          }
          if (block == 2) {
            EXPECT_GT(limited, 0) << setup.name << ", " << length << " samples";
          }
        }
      }
}

// A sample that overflows inside the path (a legal input near the double
// range, raised 40 dB) reaches the host as silence, wherever it sits in the
// block; its neighbours come through.
TEST(DoubleOutput, OverflowInsideBecomesSilence) {
  for (int position : {0, 3, 200, 509, 510, 512}) {
    Engine e;
    e.band(0, kBandGain, 40);
    std::vector<double> l(513, 0.25), r(513, -0.25);
    for (int settle = 0; settle < 4; ++settle) e.process(l, r, 513);  // the gain's glide ends
    std::fill(l.begin(), l.end(), 0.25);
    std::fill(r.begin(), r.end(), -0.25);
    l[position] = 1e307;
    e.process(l, r, 513);
    for (size_t i = 0; i < l.size(); ++i) {
      ASSERT_TRUE(std::isfinite(l[i]) && std::isfinite(r[i])) << "overflow at " << position << ", sample " << i;
      if (static_cast<int>(i) != position) {
        EXPECT_EQ(l[i], (0.25 * 100 + 1e-18) - 1e-18) << position;
      }
    }
    EXPECT_EQ(l[position], 0.0);
  }
}

// A filter memory gone non-finite (here forced into one band's left state)
// silences what it spoils on either entry point; the other channel comes
// through as an untouched twin's does, in that block and every one after,
// also through the latency delay, and the spoilt one is finite again.
TEST(NonFiniteInside, SilencesTheSpoiltChannelOnBothEntryPoints) {
  constexpr int kPeaking = 1;  // filter type number
  for (bool delayed : {false, true})
    for (bool single : {true, false})
      for (double poison : {std::numeric_limits<double>::quiet_NaN(), 1e308}) {
        Engine e, twin;
        for (Engine* x : {&e, &twin}) {
          x->addBand(kPeaking, 1000.0f, 12.0f, 4.0f);
          if (delayed) x->plain(kParamMatchFftDelay, 1);
        }
        const int n = 256;
        int block = 0;
        const auto run = [&](Engine& x, std::vector<double>& l, std::vector<double>& r) {
          std::vector<float> inL(n), inR(n);
          for (int i = 0; i < n; ++i) inL[i] = inR[i] = 0.5f * static_cast<float>(std::sin((block * n + i) * 0.3));
          if (single) {
            std::vector<float> outL(n), outR(n);
            float* in[2] = {inL.data(), inR.data()};
            float* out[2] = {outL.data(), outR.data()};
            x.fx->processReplacing(in, out, n);
            std::copy(outL.begin(), outL.end(), l.begin());
            std::copy(outR.begin(), outR.end(), r.begin());
          } else {
            std::vector<double> dl(inL.begin(), inL.end()), dr(inR.begin(), inR.end());
            double* io[2] = {dl.data(), dr.data()};
            x.fx->processDoubleReplacing(io, io, n);
            std::copy(dl.begin(), dl.end(), l.begin());
            std::copy(dr.begin(), dr.end(), r.begin());
          }
        };
        const auto both = [&](std::vector<double>& l, std::vector<double>& r, std::vector<double>& tl,
                              std::vector<double>& tr) {
          run(e, l, r);
          run(twin, tl, tr);
          ++block;
        };
        std::vector<double> l(n), r(n), tl(n), tr(n);
        // Past the delay, so that the spoilt block reaches the output at once.
        const int warmUp = delayed ? 40 : 3;
        for (int b = 0; b < warmUp; ++b) both(l, r, tl, tr);
        auto* band = static_cast<brBiquadFilter*>(brEQTestAccess::filters(*e.fx)[1]);
        band->stageState(0, 0)[0] = poison;
        const std::string what =
            std::string(single ? "float" : "double") + (delayed ? " delayed " : " ") + std::to_string(poison);
        int silent = 0;
        for (int after = 0; after < warmUp + 3; ++after) {
          both(l, r, tl, tr);
          for (int i = 0; i < n; ++i) {
            ASSERT_TRUE(std::isfinite(l[i])) << what << " block " << after << " sample " << i;
            if (after == 0 && !delayed) silent += l[i] == 0.0;
            ASSERT_EQ(r[i], tr[i]) << what << " block " << after << " sample " << i;
          }
        }
        if (!delayed) {
          EXPECT_GT(silent, 0) << what;
        }
      }
}
