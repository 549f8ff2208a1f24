/*
 * Runs the effect and its editor inside the command-line host, either offscreen to make a PNG or
 * in an X11 window driven through the VST2 opcodes. Both commands parse their arguments first and
 * then let startEffect build the effect and apply the program and settings, so a bad option ends
 * with status 2 before an editor opens. The screenshot feeds noise and idles the editor on one
 * thread under a manual clock; the edit command idles in real time and can process audio on a
 * second thread. hostWindow ties the host callback to the open window. An editor that has opened
 * is closed before its effect is deleted.
 */
#include "tools/editorCommands.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "formats/vst2/vst2Effect.h"
#include "toolkit/guiClock.h"
#include "tools/hostFiles.h"
#include "tools/hostOptions.h"
#include "ui/display/brEQDisplay.h"
#include "ui/editor/brEQeditor.h"

// Last: Xlib's macros (None, True, Bool, Status) clash with names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

constexpr float kRate = 44100.0f;
constexpr int kBlock = 512;

struct EditorOptions {
  std::string output;
  std::string program;
  std::vector<hostSetting> settings;
  double feedSeconds = 0;
  int select = -1;     // band view to show selected (its editing aids and information box)
  int listen = -1;     // band listened to
  double seconds = 0;  // 0: until the window is closed
  bool noise = false;
  int scale = 0;  // percent; 0: screenshot 100, edit as a host opens it
  std::string error;
};

// One of the editor's sizes, "150" or "150%".
bool parseScaleOption(const std::string& text, int* percent, std::string* error) {
  std::string digits = text;
  if (!digits.empty() && digits.back() == '%') digits.pop_back();
  double number = 0;
  std::string ignored;
  // The parser's own message goes to ignored, because the one below, which lists the sizes,
  // replaces it. "150%" loses its sign and is then checked as 150. The range keeps the cast to int
  // in bounds.
  if (parseNumberOption("--scale", digits, 1, 1000, true, &number, &ignored) &&
      guiEditor::isScaleStep(static_cast<int>(number))) {
    *percent = static_cast<int>(number);
    return true;
  }
  std::string steps;
  for (int step : guiEditor::kScaleSteps) steps += (steps.empty() ? "" : ", ") + std::to_string(step);
  *error = "--scale takes one of " + steps + " (percent), not " + text;
  return false;
}

EditorOptions parseOptions(int argc, char** argv, bool wantsOutput) {
  EditorOptions o;
  // Starts at 2 because argv[1] is the command's name, and stops at the first error so that its
  // message is the one reported.
  for (int i = 2; i < argc && o.error.empty(); ++i) {
    std::string a = argv[i];
    // Moves i onto the value, and the loop's own ++i then steps past it. With nothing left it sets
    // the error and returns an empty string, which is why --set and --scale test o.error before
    // they parse.
    auto value = [&]() -> const char* {
      if (i + 1 >= argc) {
        o.error = a + " needs a value";
        return "";
      }
      return argv[++i];
    };
    double number = 0;
    if (a == "--program") {
      o.program = value();
    } else if (a == "--set" || a == "--param") {
      const std::string text = value();
      if (o.error.empty()) parseSettingOption(a, text, &o.settings, &o.error);
    } else if (a == "--feed" && wantsOutput) {
      if (parseNumberOption(a, value(), 0, 600, false, &number, &o.error)) o.feedSeconds = number;
    } else if (a == "--select" && wantsOutput) {
      if (parseNumberOption(a, value(), 0, kNumBands - 1, true, &number, &o.error)) o.select = static_cast<int>(number);
    } else if (a == "--listen" && wantsOutput) {
      if (parseNumberOption(a, value(), 0, kNumBands - 1, true, &number, &o.error)) o.listen = static_cast<int>(number);
    } else if (a == "--seconds" && !wantsOutput) {
      if (parseNumberOption(a, value(), 0.001, 36000, false, &number, &o.error)) o.seconds = number;
    } else if (a == "--scale") {
      const std::string text = value();
      if (o.error.empty()) parseScaleOption(text, &o.scale, &o.error);
    } else if (a == "--noise" && !wantsOutput) {
      o.noise = true;
    } else if (a.size() > 1 && a[0] == '-' && a[1] == '-') {
      // An option that belongs to the other command ends here too, such as --noise given to
      // screenshot. A single dash is not an option: "-a.png" is taken as the output name.
      o.error = "unknown option " + a;
    } else if (wantsOutput && o.output.empty()) {
      o.output = a;
    } else {
      o.error = "unexpected argument " + a;
    }
  }
  if (o.error.empty() && wantsOutput && o.output.empty()) o.error = "screenshot needs OUT.png";
  return o;
}

// Answers as a VST 2.4 host and returns 0 to every other opcode, so a request to resize the window
// is declined.
VstIntPtr quietHost(AEffect*, VstInt32 opcode, VstInt32, VstIntPtr, void*, float) {
  return opcode == audioMasterVersion ? 2400 : 0;
}

// The edit command's window, which the editor may ask to resize; UI thread.
struct HostWindow {
  Display* display = nullptr;
  unsigned long window = 0;
};
// File-level because the callback's arguments have no place for it. A null display means no window
// is open, and windowHost then refuses to resize.
HostWindow hostWindow;

void fixWindowSize(Display* display, unsigned long window, int width, int height) {
  XSizeHints* hints = XAllocSizeHints();
  if (!hints) return;
  // Equal minimum and maximum sizes ask the window manager not to let the user resize the window.
  // They must be renewed before each resize by the program, or the old limits could hold the
  // window at its former size.
  hints->flags = PMinSize | PMaxSize;
  hints->min_width = hints->max_width = width;
  hints->min_height = hints->max_height = height;
  XSetWMNormalHints(display, window, hints);
  XFree(hints);
}

// As a host that resizes its editor window on request.
VstIntPtr windowHost(AEffect* effect, VstInt32 opcode, VstInt32 index, VstIntPtr value, void* ptr, float opt) {
  if (opcode == audioMasterCanDo)
    return ptr && std::strcmp(static_cast<const char*>(ptr), "sizeWindow") == 0 && hostWindow.display ? 1 : 0;
  if (opcode == audioMasterSizeWindow) {
    // value is pointer-sized, so its range is checked before it is narrowed to int; the upper
    // bound also stays within X11's 16-bit window dimensions.
    if (!hostWindow.display || index <= 0 || value <= 0 || index > 16384 || value > 16384) return 0;
    const int width = index, height = static_cast<int>(value);
    fixWindowSize(hostWindow.display, hostWindow.window, width, height);
    XResizeWindow(hostWindow.display, hostWindow.window, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XFlush(hostWindow.display);
    return 1;
  }
  return quietHost(effect, opcode, index, value, ptr, opt);
}

// Pink noise (Paul Kellet's filter on white noise), one independent source
// per channel.
class PinkNoise {
 public:
  explicit PinkNoise(uint32_t seed) : seed(seed) {}
  float next() {
    // Unsigned overflow wraps modulo 2^32, which is the reduction step of this linear congruential
    // generator. The next line maps the state to -1 up to just below 1: 2147483648 gives 0.
    seed = seed * 1664525u + 1013904223u;
    const double white = static_cast<double>(seed) / 4294967296.0 * 2.0 - 1.0;
    // Each of b0 to b5 is a one-pole filter with its own time constant; their sum approximates
    // pink noise's fall of 3 dB per octave.
    b0 = 0.99886 * b0 + white * 0.0555179;
    b1 = 0.99332 * b1 + white * 0.0750759;
    b2 = 0.96900 * b2 + white * 0.1538520;
    b3 = 0.86650 * b3 + white * 0.3104856;
    b4 = 0.55000 * b4 + white * 0.5329522;
    b5 = -0.7616 * b5 - white * 0.0168980;
    const double pink = b0 + b1 + b2 + b3 + b4 + b5 + b6 + white * 0.5362;
    // Updated after the sum, so b6 contributes the white value of the previous sample.
    b6 = white * 0.115926;
    // The slow filters amplify: b0 alone can approach 0.0555179 / 0.00114, about 48.7, so the sum
    // is scaled down.
    return static_cast<float>(pink * 0.05);
  }

 private:
  uint32_t seed;
  double b0 = 0, b1 = 0, b2 = 0, b3 = 0, b4 = 0, b5 = 0, b6 = 0;
};

// The generators keep their state between blocks, so the noise runs on without a break. Fixed
// seeds give the same signal in each run, and different ones keep the two channels apart.
struct NoiseBlock {
  PinkNoise left{12345}, right{67890};
  std::vector<float> in[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};
  std::vector<float> out[2] = {std::vector<float>(kBlock), std::vector<float>(kBlock)};

  void run(vst2Effect* fx) {
    for (int i = 0; i < kBlock; ++i) {
      in[0][static_cast<size_t>(i)] = left.next();
      in[1][static_cast<size_t>(i)] = right.next();
    }
    float* inputs[2] = {in[0].data(), in[1].data()};
    float* outputs[2] = {out[0].data(), out[1].data()};
    fx->processReplacing(inputs, outputs, kBlock);
  }
};

// The effect as a host starts it, in the state the options ask for; null
// with the reason in *error and the exit status in *status.
vst2Effect* startEffect(const EditorOptions& o, audioMasterCallback host, std::string* error, int* status) {
  *status = 1;
  vst2Effect* fx = createEffectInstance(host);
  if (!fx) {
    *error = "the effect could not be created";
    return nullptr;
  }
  // Rate and block size come before resume(), which starts processing with them. NoiseBlock::run
  // passes blocks of the same kBlock length.
  fx->setSampleRate(kRate);
  fx->setBlockSize(kBlock);
  fx->resume();
  AEffect* e = fx->getAeffect();
  // The program comes first because choosing one replaces the parameter values; the settings then
  // change single values on top of it. A failure of either is the user's input, hence status 2
  // instead of 1.
  if (!selectProgram(e, o.program, error) || !applySettings(e, o.settings, error)) {
    *status = 2;
    delete fx;
    return nullptr;
  }
  return fx;
}

int fail(const std::string& message, int status = 1) {
  std::fprintf(stderr, "tonalith-host: %s\n", message.c_str());
  return status;
}

}  // namespace

int commandScreenshot(int argc, char** argv) {
  EditorOptions o = parseOptions(argc, argv, true);
  if (!o.error.empty()) {
    std::fprintf(stderr, "tonalith-host: %s\n", o.error.c_str());
    return 2;
  }
  std::string error;
  int status = 0;
  vst2Effect* fx = startEffect(o, &quietHost, &error, &status);
  if (!fx) return fail(error, status);

  // The editor's timer runs on audio time: one idle per block, the clock
  // moved on by the block's duration.
  guiClock::useManualTime();
  brEQeditor* editor = fx->getEQEditor();
  // A picture of the same size wherever it is made, unless asked otherwise.
  if (editor) editor->setScalePercent(o.scale ? o.scale : guiEditor::kDefaultScale);
  if (!editor || !editor->openOffscreen()) {
    delete fx;
    return fail("the editor could not be opened");
  }
  NoiseBlock noise;
  // Rounded to whole blocks: 2 s is 172.27 blocks, so 172 are fed. The closing message computes
  // its seconds from the blocks, not from the option.
  const long blocks = std::lround(o.feedSeconds * kRate / kBlock);
  double clockMs = 0;
  for (long b = 0; b < blocks; ++b) {
    noise.run(fx);
    clockMs += 1000.0 * kBlock / kRate;
    // The clock takes whole milliseconds, so the fraction is carried over. A block lasts 11.61 ms:
    // the first advances the clock by 11 and leaves 0.61, the second reaches 12.22 and advances it
    // by 12. Without the carry the editor would fall behind the audio.
    const auto whole = static_cast<uint32_t>(clockMs);
    clockMs -= whole;
    guiClock::advanceManualTime(whole);
    editor->idle();
  }
  // A few more ticks: the last spectrum, the editor-open check, any fade.
  for (int i = 0; i < 30; ++i) {
    guiClock::advanceManualTime(20);
    editor->idle();
  }
  // Selection and listening are set after the last idle() here, so no further tick comes between
  // them and the picture; setDirty() asks for the redraw that shows them.
  if (o.select >= 0) {
    brBandView* view = editor->getDisplay()->getBandView(o.select);
    if (!view) {
      editor->close();
      delete fx;
      return fail("no band " + std::to_string(o.select) + " to select");
    }
    view->selected = true;
    editor->getDisplay()->setDirty();
  }
  if (o.listen >= 0) {
    fx->setListenBand(o.listen);
    editor->getDisplay()->setDirty();
  }
  // Into a temporary of our own, so a link at OUT.png is replaced, not followed.
  hostOutputFile png;
  // Each step runs only if the one before succeeded, so OUT.png is replaced only by a finished
  // picture. saveToPNG is given no error string, which is why an empty one gets a general message
  // below.
  const bool saved =
      png.create(o.output, &error) && editor->saveToPNG(png.temporaryPath().c_str()) && png.commit(&error);
  // Read before close(), while the frame is still there to ask.
  const int width = editor->getFrame()->getPixelWidth(), height = editor->getFrame()->getPixelHeight();
  editor->close();
  delete fx;
  guiClock::useSystemTime();
  if (!saved) return fail(error.empty() ? "could not write " + o.output : error);
  std::printf("wrote %s (%d x %d), %.1f s of pink noise fed\n", o.output.c_str(), width, height,
              blocks * kBlock / kRate);
  return 0;
}

int commandEdit(int argc, char** argv) {
  EditorOptions o = parseOptions(argc, argv, false);
  if (!o.error.empty()) {
    std::fprintf(stderr, "tonalith-host: %s\n", o.error.c_str());
    return 2;
  }
  // The effect first: a wrong program or setting is reported with or without a display.
  std::string error;
  int status = 0;
  vst2Effect* fx = startEffect(o, &windowHost, &error, &status);
  if (!fx) return fail(error, status);
  // Set before effEditGetRect so that the window is created at this size; 0 leaves the editor's
  // own.
  if (o.scale) fx->getEQEditor()->setScalePercent(o.scale);
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    delete fx;
    return fail("cannot open the X display (is DISPLAY set?)");
  }
  AEffect* e = fx->getAeffect();

  // The effect is handed the address of this pointer and points it at its own rectangle; if it
  // stays null, the editor's standard size is used.
  ERect* rect = nullptr;
  e->dispatcher(e, effEditGetRect, 0, 0, &rect, 0);
  const int width = rect ? rect->right - rect->left : brEQeditor::kWidth;
  const int height = rect ? rect->bottom - rect->top : brEQeditor::kHeight;

  const int screen = DefaultScreen(display);
  Window window =
      XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0, static_cast<unsigned>(width),
                          static_cast<unsigned>(height), 0, BlackPixel(display, screen), WhitePixel(display, screen));
  XStoreName(display, window, "Tonalith");
  fixWindowSize(display, window, width, height);
  // With this protocol registered, the window manager's close button sends a ClientMessage, which
  // the loop below handles, instead of cutting the connection.
  Atom deleteWindow = XInternAtom(display, "WM_DELETE_WINDOW", False);
  XSetWMProtocols(display, window, &deleteWindow, 1);
  XSelectInput(display, window, StructureNotifyMask);
  XMapWindow(display, window);
  // Waits until the server has handled the requests, so the window exists for any other connection
  // that effEditOpen may use.
  XSync(display, False);

  // Set before effEditOpen, because the editor may ask for another size while it opens.
  hostWindow = HostWindow{display, window};
  if (!e->dispatcher(e, effEditOpen, 0, 0, reinterpret_cast<void*>(static_cast<uintptr_t>(window)), 0)) {
    hostWindow = HostWindow{};
    XDestroyWindow(display, window);
    XCloseDisplay(display);
    delete fx;
    return fail("the editor did not open in the window");
  }
  std::printf("editor open in window 0x%lx (%d x %d)\n", static_cast<unsigned long>(window), width, height);
  // Output to a pipe is buffered, and a reader may need the window's number while the editor is
  // still running.
  std::fflush(stdout);

  // Audio like a host's: its own thread, real-time paced.
  std::atomic<bool> stopAudio{false};
  std::thread audio;
  if (o.noise) {
    audio = std::thread([&] {
      NoiseBlock noise;
      // 512 frames at 44100 Hz last 11609 microseconds after truncation. Each deadline is counted
      // from the previous one, not from the current time, so a late wake-up does not add up.
      const auto period = std::chrono::microseconds(static_cast<long>(1e6 * kBlock / kRate));
      auto next = std::chrono::steady_clock::now();
      while (!stopAudio.load()) {
        noise.run(fx);
        next += period;
        std::this_thread::sleep_until(next);
      }
    });
  }

  const auto start = std::chrono::steady_clock::now();
  const auto tick = std::chrono::milliseconds(20);
  auto next = start;
  bool closed = false, destroyed = false;
  long idles = 0;
  while (!closed) {
    // Empties the event queue before each idle, so a close request is seen before the editor is
    // called again.
    while (XPending(display)) {
      XEvent event;
      XNextEvent(display, &event);
      if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == deleteWindow) closed = true;
      // The window is already gone in this case, and destroying it again after the loop would be
      // an X error.
      if (event.type == DestroyNotify && event.xdestroywindow.window == window) closed = destroyed = true;
    }
    if (closed) break;
    e->dispatcher(e, effEditIdle, 0, 0, nullptr, 0);
    ++idles;
    // Tested after the idle, so even the shortest limit gives the editor one idle, unless the
    // window is closed first.
    if (o.seconds > 0 && std::chrono::steady_clock::now() - start >= std::chrono::duration<double>(o.seconds)) break;
    next += tick;
    std::this_thread::sleep_until(next);
  }

  // The order matters: the audio thread uses fx and the local stopAudio, so it is joined first.
  // The editor closes while its window and display still exist, and hostWindow is cleared before
  // the display closes, so a late callback cannot reach it.
  stopAudio = true;
  if (audio.joinable()) audio.join();
  e->dispatcher(e, effEditClose, 0, 0, nullptr, 0);
  hostWindow = HostWindow{};
  if (!destroyed) XDestroyWindow(display, window);
  XCloseDisplay(display);
  delete fx;
  std::printf("editor closed after %ld idles (%s)\n", idles, closed ? "window closed" : "time limit");
  return 0;
}
