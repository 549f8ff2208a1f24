// The module as a Windows host uses it: loaded with LoadLibrary, its editor
// opened in a top-level window of the host's own, driven by window messages
// posted to the editor's window, and the host's callback recording what the
// plug-in tells it. Runs under wine (or Windows).
#include <windows.h>

// windows.h leaves out the COM types gdiplus.h uses.
#include <objidl.h>

#include <gdiplus.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "engine/brParameterLayout.h"
#include "formats/vst2/vstInterface.h"
#include "tests/wineditor/messagePump.h"

namespace {

// The empty spot of the display pressed, and the first item of the type
// menu that opens there (9 pixels to its right, items from 4 pixels below
// a top 5 pixels above the point).
constexpr int kSpotX = 150, kSpotY = 80;
constexpr int kFirstItemX = kSpotX + 9 + 6 + 56, kFirstItemY = kSpotY - 5 + 4 + 12;

struct Automation {
  int index;
  float value;
};

// What the plug-in told the host; UI thread only (the tests never process).
std::vector<Automation> automated;
std::vector<int> otherCalls;

VstIntPtr hostCallback(AEffect*, VstInt32 opcode, VstInt32 index, VstIntPtr, void*, float opt) {
  switch (opcode) {
    case audioMasterVersion:
      return 2400;
    case audioMasterAutomate:
      automated.push_back({index, opt});
      return 0;
    default:
      otherCalls.push_back(opcode);
      return 0;
  }
}

std::wstring modulePath() {
  std::string path = TONALITH_PLUGIN_PATH;
  // The build names it by its Unix path; wine shows the Unix root as Z:.
  if (!path.empty() && path[0] == '/') path = "Z:" + path;
  std::wstring wide;
  for (char c : path) wide.push_back(c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c)));
  return wide;
}

using PluginMain = AEffect* (*)(audioMasterCallback);

const wchar_t* hostWindowClass() {
  static const wchar_t* name = [] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = DefWindowProcW;
    description.hInstance = GetModuleHandleW(nullptr);
    description.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    description.lpszClassName = L"TonalithTestHost";
    RegisterClassExW(&description);
    return L"TonalithTestHost";
  }();
  return name;
}

// A top-level window whose client area is `width` x `height`.
HWND hostWindow(int width, int height) {
  RECT frame{0, 0, width, height};
  AdjustWindowRect(&frame, WS_OVERLAPPEDWINDOW, FALSE);
  HWND window = CreateWindowExW(0, hostWindowClass(), L"Tonalith test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0,
                                frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr,
                                GetModuleHandleW(nullptr), nullptr);
  pump(50);
  return window;
}

LPARAM at(int x, int y) { return MAKELPARAM(x, y); }

// How a press reaches the editor: messages posted to its window, or input
// through the system (which finds the window under the pointer itself).
enum class Input { kPosted, kSystem };

void PrintTo(Input input, std::ostream* out) { *out << (input == Input::kPosted ? "posted" : "system input"); }

void click(HWND window, int x, int y, Input input = Input::kPosted) {
  if (input == Input::kPosted) {
    PostMessageW(window, WM_MOUSEMOVE, 0, at(x, y));
    PostMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, at(x, y));
    PostMessageW(window, WM_LBUTTONUP, 0, at(x, y));
    return;
  }
  POINT p{x, y};
  ClientToScreen(window, &p);
  SetCursorPos(p.x, p.y);
  INPUT events[2] = {};
  events[0].type = events[1].type = INPUT_MOUSE;
  events[0].mi.dwFlags = MOUSEEVENTF_LEFTDOWN;
  events[1].mi.dwFlags = MOUSEEVENTF_LEFTUP;
  SendInput(2, events, sizeof(INPUT));
}

// The window's pixels as the system shows them, 0x00RRGGBB, rows top-down.
std::vector<uint32_t> windowPixels(HWND window, int width, int height) {
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
  HDC source = GetDC(window);
  HDC memory = CreateCompatibleDC(source);
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(memory, 0, 0, width, height, source, 0, 0, SRCCOPY);
  GdiFlush();
  std::memcpy(pixels.data(), bits, pixels.size() * 4);
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(window, source);
  for (uint32_t& p : pixels) p &= 0xffffff;
  return pixels;
}

// The window's picture as a PNG file, when TONALITH_TEST_PICTURES names a
// folder (Windows path or Unix path under wine's Z:).
void keepWindowPicture(const std::vector<uint32_t>& pixels, int width, int height, const char* name) {
  const char* folder = std::getenv("TONALITH_TEST_PICTURES");
  if (!folder || !*folder) return;
  std::string path = std::string(folder) + "/" + name;
  if (path[0] == '/') path = "Z:" + path;
  const std::wstring wide(path.begin(), path.end());
  Gdiplus::GdiplusStartupInput input;
  ULONG_PTR token = 0;
  if (Gdiplus::GdiplusStartup(&token, &input, nullptr) != Gdiplus::Ok) return;
  {
    std::vector<uint32_t> opaque(pixels);
    for (uint32_t& p : opaque) p |= 0xff000000u;
    Gdiplus::Bitmap bitmap(width, height, width * 4, PixelFormat32bppARGB, reinterpret_cast<BYTE*>(opaque.data()));
    // The PNG encoder's class id.
    const CLSID png = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};
    EXPECT_EQ(bitmap.Save(wide.c_str(), &png, nullptr), Gdiplus::Ok) << path;
  }
  Gdiplus::GdiplusShutdown(token);
}

class LoadedModule {
 public:
  LoadedModule() {
    module = LoadLibraryW(modulePath().c_str());
    if (!module) return;
    // Through void*: GetProcAddress's type says nothing of the entry's.
    auto main = reinterpret_cast<PluginMain>(reinterpret_cast<void*>(GetProcAddress(module, "VSTPluginMain")));
    if (main) effect = main(hostCallback);
  }
  ~LoadedModule() {
    if (effect) effect->dispatcher(effect, effClose, 0, 0, nullptr, 0);
    if (module) FreeLibrary(module);
  }
  LoadedModule(const LoadedModule&) = delete;
  LoadedModule& operator=(const LoadedModule&) = delete;

  VstIntPtr call(VstInt32 opcode, VstInt32 index = 0, VstIntPtr value = 0, void* ptr = nullptr, float opt = 0) {
    return effect->dispatcher(effect, opcode, index, value, ptr, opt);
  }
  // The editor's size from effEditGetRect.
  bool editorSize(int& width, int& height) {
    ERect* rect = nullptr;
    if (!call(effEditGetRect, 0, 0, &rect) || !rect) return false;
    width = rect->right - rect->left;
    height = rect->bottom - rect->top;
    return width > 0 && height > 0;
  }
  void start() {
    call(effOpen);
    call(effSetSampleRate, 0, 0, nullptr, 48000.0f);
    call(effSetBlockSize, 0, 512);
    call(effMainsChanged, 0, 1);
  }

  HMODULE module = nullptr;
  AEffect* effect = nullptr;
};

HWND editorWindowOf(HWND host) { return GetWindow(host, GW_CHILD); }

class EditorPresses : public testing::TestWithParam<Input> {};

TEST_P(EditorPresses, onTheDisplayAndOnTheTypeMenuMakeABandTheHostHears) {
  const Input input = GetParam();
  LoadedModule plugin;
  ASSERT_NE(plugin.module, nullptr) << "LoadLibrary failed: " << GetLastError();
  ASSERT_NE(plugin.effect, nullptr);
  ASSERT_EQ(plugin.effect->magic, kEffectMagic);
  plugin.start();
  int width = 0, height = 0;
  ASSERT_TRUE(plugin.editorSize(width, height));
  EXPECT_EQ(width, 720);
  EXPECT_EQ(height, 445);

  HWND host = hostWindow(width, height);
  ASSERT_NE(host, nullptr);
  SetForegroundWindow(host);
  ASSERT_NE(plugin.call(effEditOpen, 0, 0, host), 0);
  HWND editor = editorWindowOf(host);
  ASSERT_NE(editor, nullptr) << "the editor made no window in the host's";
  RECT client{};
  GetClientRect(editor, &client);
  EXPECT_EQ(client.right, width);
  EXPECT_EQ(client.bottom, height);
  EXPECT_TRUE(IsWindowVisible(editor));

  // Drawn by the timer's idle and the window's paint, without effEditIdle:
  // the white plot with its grid and rows, over the host's black.
  std::vector<uint32_t> before;
  int white = 0, black = 0;
  EXPECT_TRUE(pumpUntil([&] {
    before = windowPixels(editor, width, height);
    white = black = 0;
    for (uint32_t p : before) {
      white += p == 0xffffff;
      black += p == 0;
    }
    return white > width * height / 2 && black < width * height / 50 && white < width * height * 99 / 100;
  })) << "the window shows no picture: "
      << white << " white and " << black << " black pixels";
  if (input == Input::kPosted) keepWindowPicture(before, width, height, "windows-editor.png");

  automated.clear();
  click(editor, kSpotX, kSpotY, input);
  // The menu is drawn over the display beside the point.
  ASSERT_TRUE(pumpUntil([&] {
    const std::vector<uint32_t> now = windowPixels(editor, width, height);
    int changed = 0;
    for (int y = kSpotY; y < kSpotY + 200; ++y)
      for (int x = kSpotX + 15; x < kSpotX + 120; ++x) changed += now[y * width + x] != before[y * width + x];
    return changed > 2000;
  })) << "no menu appeared";
  EXPECT_TRUE(automated.empty()) << "opening the menu changed a parameter";
  if (input == Input::kPosted)
    keepWindowPicture(windowPixels(editor, width, height), width, height, "windows-editor-menu.png");

  click(editor, kFirstItemX, kFirstItemY, input);
  bool countAutomated = false;
  ASSERT_TRUE(pumpUntil([&] {
    for (const Automation& a : automated) countAutomated = countAutomated || a.index == kParamFilterCount;
    return countAutomated;
  })) << "the click on the item created no band";
  // The default program has one band (the master gain): the new one is the
  // second, a peaking band ("Peaking EQ" is the second of the ten types).
  bool typeAutomated = false, frequencyAutomated = false;
  for (const Automation& a : automated) {
    typeAutomated = typeAutomated || a.index == bandParamIndex(1, kBandType);
    frequencyAutomated = frequencyAutomated || a.index == bandParamIndex(1, kBandFrequency);
  }
  EXPECT_TRUE(typeAutomated);
  EXPECT_TRUE(frequencyAutomated);
  char text[64] = {};
  plugin.call(effGetParamDisplay, bandParamIndex(1, kBandType), 0, text);
  EXPECT_NE(std::string(text).find("Peak"), std::string::npos) << text;

  plugin.call(effEditClose);
  EXPECT_EQ(editorWindowOf(host), nullptr) << "closing left the editor's window";
  DestroyWindow(host);
  pump(20);
}

INSTANTIATE_TEST_SUITE_P(WindowsEditor, EditorPresses, testing::Values(Input::kPosted, Input::kSystem),
                         [](const testing::TestParamInfo<Input>& info) {
                           return info.param == Input::kPosted ? "Posted" : "ThroughTheSystem";
                         });

TEST(WindowsEditor, opensAndClosesTenTimesInOneWindowAndSurvivesTheHostDestroyingItFirst) {
  LoadedModule plugin;
  ASSERT_NE(plugin.effect, nullptr);
  plugin.start();
  int width = 0, height = 0;
  ASSERT_TRUE(plugin.editorSize(width, height));
  HWND host = hostWindow(width, height);
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    ASSERT_NE(plugin.call(effEditOpen, 0, 0, host), 0);
    HWND editor = editorWindowOf(host);
    ASSERT_NE(editor, nullptr);
    // Keys reach it from the host too, and a press goes nowhere harmful.
    plugin.call(effEditIdle);
    click(editor, 600, 20);
    pump(40);
    plugin.call(effEditClose);
    EXPECT_EQ(editorWindowOf(host), nullptr);
    EXPECT_FALSE(IsWindow(editor));
  }
  // A host that destroys its window before it closes the editor.
  ASSERT_NE(plugin.call(effEditOpen, 0, 0, host), 0);
  pump(40);
  DestroyWindow(host);
  pump(40);
  plugin.call(effEditIdle);
  plugin.call(effEditClose);
  // And the editor opens again in a new window.
  HWND second = hostWindow(width, height);
  ASSERT_NE(plugin.call(effEditOpen, 0, 0, second), 0);
  EXPECT_NE(editorWindowOf(second), nullptr);
  pump(40);
  plugin.call(effEditClose);
  DestroyWindow(second);
  pump(20);
}

TEST(WindowsEditor, theModuleLoadsAndUnloadsTwentyTimesWithItsEditorOpenedEachTime) {
  HWND host = hostWindow(720, 445);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    HMODULE module = nullptr;
    {
      LoadedModule plugin;
      ASSERT_NE(plugin.effect, nullptr);
      module = plugin.module;
      plugin.start();
      ASSERT_NE(plugin.call(effEditOpen, 0, 0, host), 0);
      ASSERT_NE(editorWindowOf(host), nullptr);
      pump(30);
      plugin.call(effEditClose);
    }
    // Really gone: no window class of it is left behind either, so the next
    // load (perhaps at another address) can register its own.
    EXPECT_EQ(GetModuleHandleW(modulePath().c_str()), nullptr);
    WNDCLASSEXW found{};
    found.cbSize = sizeof found;
    wchar_t name[48];
    swprintf(name, 48, L"TonalithFrame%p", static_cast<void*>(module));
    EXPECT_FALSE(GetClassInfoExW(module, name, &found));
  }
  DestroyWindow(host);
  pump(20);
}

}  // namespace

namespace {

// A string of the DLL's version resource (US English, Unicode), empty when
// missing.
std::wstring versionString(const std::vector<char>& info, const wchar_t* name) {
  const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(info.data(), key.c_str(), &value, &length) || !value || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value));
}

std::wstring widened(const char* text) { return std::wstring(text, text + std::strlen(text)); }

}  // namespace

// The DLL as users get it: a version resource naming the product, the maker
// and the version the effect reports, and no symbols or debug information.
TEST(Module, carriesTheEffectsVersionAndNoDebugInformation) {
  LoadedModule plugin;
  ASSERT_NE(plugin.effect, nullptr);
  char vendor[kVstMaxVendorStrLen + 1] = {}, product[kVstMaxProductStrLen + 1] = {};
  ASSERT_NE(plugin.call(effGetVendorString, 0, 0, vendor), 0);
  ASSERT_NE(plugin.call(effGetProductString, 0, 0, product), 0);
  const auto version = static_cast<unsigned>(plugin.call(effGetVendorVersion));
  const unsigned major = (version >> 16) & 255, minor = (version >> 8) & 255, patch = version & 255;

  const std::wstring path = modulePath();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "the DLL has no version resource";
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(info.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  ASSERT_NE(fixed, nullptr);
  EXPECT_EQ(fixed->dwFileVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileVersionLS, patch << 16);
  EXPECT_EQ(fixed->dwProductVersionMS, (major << 16) | minor);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));
  const std::wstring dotted = std::to_wstring(major) + L"." + std::to_wstring(minor) + L"." + std::to_wstring(patch);
  EXPECT_TRUE(versionString(info, L"ProductName") == widened(product));
  EXPECT_TRUE(versionString(info, L"CompanyName") == widened(vendor));
  EXPECT_TRUE(versionString(info, L"ProductVersion") == dotted);
  EXPECT_TRUE(versionString(info, L"FileVersion") == dotted);
  EXPECT_TRUE(versionString(info, L"OriginalFilename") == L"Tonalith.dll");

  // The PE headers: no COFF symbol table, no debug sections (their long
  // names live in that table and read "/4", "/19" and so on).
  std::ifstream file(path.c_str(), std::ios::binary);
  const std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 0x40u);
  auto word = [&](size_t at) { return static_cast<uint32_t>(bytes[at] | bytes[at + 1] << 8); };
  auto dword = [&](size_t at) { return word(at) | word(at + 2) << 16; };
  const size_t pe = dword(0x3c);
  ASSERT_LT(pe + 24, bytes.size());
  ASSERT_EQ(dword(pe), 0x4550u);  // "PE\0\0"
  const size_t coff = pe + 4;
  EXPECT_EQ(dword(coff + 12), 0u) << "the DLL has a symbol table";
  EXPECT_EQ(dword(coff + 8), 0u) << "the DLL has a symbol table";
  const unsigned sections = word(coff + 2);
  const size_t first = coff + 20 + word(coff + 16);
  ASSERT_LE(first + 40 * sections, bytes.size());
  for (unsigned i = 0; i < sections; ++i) {
    const std::string name(reinterpret_cast<const char*>(&bytes[first + 40 * i]),
                           strnlen(reinterpret_cast<const char*>(&bytes[first + 40 * i]), 8));
    EXPECT_TRUE(name.rfind(".debug", 0) != 0 && name.rfind('/', 0) != 0) << "section " << name;
  }
}
