// The Win32 backend of CFrame: a child window of the host's window. The host's
// message loop delivers its input as window messages, handed to the frame as
// they come; a 20 ms timer idles the editor (timers, notices, redraws), since
// hosts call the editor's idle too rarely for smooth meters. Drawing reaches
// the window as copies from the frame's back buffer (a top-down 32-bit DIB).
#include <windows.h>
#include <windowsx.h>

#include <atomic>
#include <mutex>

#include "os/win32WindowClass.h"
#include "toolkit/CFrame.h"
#include "toolkit/CFrameWindow.h"
#include "toolkit/gdiplusImage.h"
#include "toolkit/guiEditor.h"

namespace {

constexpr UINT_PTR kIdleTimer = 1;
constexpr UINT kIdleMs = 20;

LRESULT CALLBACK frameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

win32WindowClass& frameClass() {
  static win32WindowClass windowClass(L"TonalithFrame", frameWindowProc, CS_DBLCLKS,
                                      LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW)));
  return windowClass;
}

CButtonState modifierBits(WPARAM keys) {
  CButtonState bits = 0;
  if (keys & MK_SHIFT) bits |= kShift;
  if (keys & MK_CONTROL) bits |= kControl;
  if (GetKeyState(VK_MENU) < 0) bits |= kAlt;
  return bits;
}

CButtonState heldButtonBits(WPARAM keys) {
  CButtonState bits = 0;
  if (keys & MK_LBUTTON) bits |= kLButton;
  if (keys & MK_MBUTTON) bits |= kMButton;
  if (keys & MK_RBUTTON) bits |= kRButton;
  return bits;
}

CButtonState keyModifiers() {
  CButtonState bits = 0;
  if (GetKeyState(VK_SHIFT) < 0) bits |= kShift;
  if (GetKeyState(VK_CONTROL) < 0) bits |= kControl;
  if (GetKeyState(VK_MENU) < 0) bits |= kAlt;
  return bits;
}

// The toolkit's key for a virtual key that is not typed as a character; none
// for the rest (they arrive as WM_CHAR).
CKeyCode virtualKey(WPARAM vk, LPARAM flags) {
  CKeyCode key;
  key.modifiers = keyModifiers();
  switch (vk) {
    case VK_BACK:
      key.virt = kVirtKeyBack;
      break;
    case VK_TAB:
      key.virt = kVirtKeyTab;
      break;
    case VK_RETURN:
      // The keypad's Enter is the extended Return.
      key.virt = (flags & (1 << 24)) ? kVirtKeyEnter : kVirtKeyReturn;
      break;
    case VK_ESCAPE:
      key.virt = kVirtKeyEscape;
      break;
    case VK_HOME:
      key.virt = kVirtKeyHome;
      break;
    case VK_END:
      key.virt = kVirtKeyEnd;
      break;
    case VK_LEFT:
      key.virt = kVirtKeyLeft;
      break;
    case VK_RIGHT:
      key.virt = kVirtKeyRight;
      break;
    case VK_UP:
      key.virt = kVirtKeyUp;
      break;
    case VK_DOWN:
      key.virt = kVirtKeyDown;
      break;
    case VK_DELETE:
      key.virt = kVirtKeyDelete;
      break;
    case VK_SPACE:
      key.virt = kVirtKeySpace;
      key.character = ' ';
      break;
    default:
      break;
  }
  return key;
}

class Win32FrameWindow final : public CFrameWindow {
 public:
  Win32FrameWindow(HWND parent, CFrame& frame) : parent(parent), frame(frame) {}

  bool create(const wchar_t* windowClass, int w, int h) {
    width = w;
    height = h;
    window = CreateWindowExW(0, windowClass, L"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width, height, parent,
                             nullptr, win32ThisModule(), this);
    if (!window) return false;
    SetTimer(window, kIdleTimer, kIdleMs, nullptr);
    return true;
  }

  ~Win32FrameWindow() override {
    if (window) {
      // No message reaches this object once it is going.
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      KillTimer(window, kIdleTimer);
      if (GetFocus() == window) SetFocus(parent);
      if (GetCapture() == window) ReleaseCapture();
      DestroyWindow(window);
    }
    frameClass().release();
  }

  uintptr_t getWindowId() const override { return reinterpret_cast<uintptr_t>(window); }

  void present(const COffscreenImage& image, const CRect& area) override {
    if (!window || !image.isValid() || area.isEmpty()) return;
    HDC dc = GetDC(window);
    if (!dc) return;
    show(dc, image, static_cast<int>(area.left), static_cast<int>(area.top), static_cast<int>(area.right),
         static_cast<int>(area.bottom));
    ReleaseDC(window, dc);
  }

  // Messages come through the host's loop, not from here.
  CRect dispatchEvents(CFrame& /*frame*/) override { return CRect(); }

  void takeKeyboardFocus() override {
    if (!window) return;
    SetFocus(window);
    hasKeyboard = GetFocus() == window;
  }

  void releaseKeyboardFocus() override {
    if (!hasKeyboard || !window) return;
    hasKeyboard = false;
    if (GetFocus() == window) SetFocus(parent);
  }

  void resize(int newWidth, int newHeight) override {
    if (!window || newWidth <= 0 || newHeight <= 0) return;
    width = newWidth;
    height = newHeight;
    SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  }

  LRESULT handle(UINT message, WPARAM wParam, LPARAM lParam);

  HWND window = nullptr;

 private:
  static void show(HDC dc, const COffscreenImage& image, int left, int top, int right, int bottom) {
    const uint32_t* pixels = gdiplusPixelsOf(image);
    if (!pixels) return;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = image.getWidth();
    info.bmiHeader.biHeight = -image.getHeight();  // top-down, as the pixels lie
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    // The whole picture within a clip of the area: partial copies of
    // top-down DIBs count their rows differently between systems.
    const int saved = SaveDC(dc);
    IntersectClipRect(dc, left, top, right, bottom);
    SetDIBitsToDevice(dc, 0, 0, static_cast<DWORD>(image.getWidth()), static_cast<DWORD>(image.getHeight()), 0, 0, 0,
                      static_cast<UINT>(image.getHeight()), pixels, &info, DIB_RGB_COLORS);
    RestoreDC(dc, saved);
  }

  CPoint at(LPARAM lParam) const {
    return frame.windowToFrame(
        CPoint(static_cast<float>(GET_X_LPARAM(lParam)), static_cast<float>(GET_Y_LPARAM(lParam))));
  }

  void pressed(CButtonState bit, WPARAM wParam, LPARAM lParam, bool isDouble) {
    SetCapture(window);
    frame.mouseDown(at(lParam), bit | modifierBits(wParam) | heldButtonBits(wParam) | (isDouble ? kDoubleClick : 0));
  }

  void released(CButtonState bit, WPARAM wParam, LPARAM lParam) {
    if (heldButtonBits(wParam) == 0) giveUpCapture();
    frame.mouseUp(at(lParam), bit | modifierBits(wParam));
  }

  // Our own release of the capture is no loss of it (WM_CAPTURECHANGED
  // arrives from inside ReleaseCapture).
  void giveUpCapture() {
    if (GetCapture() != window) return;
    releasingCapture = true;
    ReleaseCapture();
    releasingCapture = false;
  }

  HWND parent;
  CFrame& frame;
  int width = 0;
  int height = 0;
  bool hasKeyboard = false;
  bool tracking = false;
  bool releasingCapture = false;
  uint32_t highSurrogate = 0;
};

LRESULT Win32FrameWindow::handle(UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      if (dc) {
        const COffscreenImage& image = frame.getBackBuffer();
        show(dc, image, paint.rcPaint.left, paint.rcPaint.top, paint.rcPaint.right, paint.rcPaint.bottom);
      }
      EndPaint(window, &paint);
      return 0;
    }
    case WM_ERASEBKGND:
      return 1;  // the copy covers everything: no flash of a background
    case WM_TIMER:
      if (wParam != kIdleTimer) break;
      // Last thing done here: the editor's idle may close the editor, and
      // this window with it.
      if (guiEditor* editor = frame.getEditor())
        editor->idle();
      else
        frame.idle();
      return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONDBLCLK:
      pressed(kLButton, wParam, lParam, message == WM_LBUTTONDBLCLK);
      return 0;
    case WM_MBUTTONDOWN:
    case WM_MBUTTONDBLCLK:
      pressed(kMButton, wParam, lParam, message == WM_MBUTTONDBLCLK);
      return 0;
    case WM_RBUTTONDOWN:
    case WM_RBUTTONDBLCLK:
      pressed(kRButton, wParam, lParam, message == WM_RBUTTONDBLCLK);
      return 0;
    case WM_LBUTTONUP:
      released(kLButton, wParam, lParam);
      return 0;
    case WM_MBUTTONUP:
      released(kMButton, wParam, lParam);
      return 0;
    case WM_RBUTTONUP:
      released(kRButton, wParam, lParam);
      return 0;
    case WM_MOUSEMOVE:
      if (!tracking) {
        TRACKMOUSEEVENT track{sizeof track, TME_LEAVE, window, 0};
        tracking = TrackMouseEvent(&track) != FALSE;
      }
      frame.mouseMoved(at(lParam), heldButtonBits(wParam) | modifierBits(wParam));
      return 0;
    case WM_MOUSELEAVE:
      tracking = false;
      frame.mouseLeft();
      return 0;
    case WM_CAPTURECHANGED:
      // Another window took the mouse mid-press: no release will come.
      if (!releasingCapture && reinterpret_cast<HWND>(lParam) != window) frame.mouseCancelled();
      return 0;
    case WM_CANCELMODE:
      // The system cancels modes (a dialog or menu elsewhere came up).
      frame.mouseCancelled();
      giveUpCapture();
      return 0;
    case WM_MOUSEWHEEL: {
      // The wheel reports the pointer in screen coordinates.
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      ScreenToClient(window, &p);
      const float notches = static_cast<float>(GET_WHEEL_DELTA_WPARAM(wParam)) / WHEEL_DELTA;
      frame.mouseWheel(frame.windowToFrame(CPoint(static_cast<float>(p.x), static_cast<float>(p.y))), notches,
                       modifierBits(GET_KEYSTATE_WPARAM(wParam)));
      return 0;
    }
    case WM_GETDLGCODE:
      return DLGC_WANTALLKEYS | DLGC_WANTARROWS | DLGC_WANTCHARS | DLGC_WANTTAB;
    case WM_KEYDOWN:
    case WM_KEYUP: {
      const CKeyCode key = virtualKey(wParam, lParam);
      if (key.virt == kVirtKeyNone) break;  // typed keys come as WM_CHAR
      if (message == WM_KEYDOWN)
        frame.keyDown(key);
      else
        frame.keyUp(key);
      return 0;
    }
    case WM_CHAR: {
      // Control characters and the space came as their virtual keys.
      const auto unit = static_cast<uint32_t>(wParam);
      if (unit <= 32 || unit == 127) return 0;
      // Characters beyond the first plane arrive as two surrogate halves.
      if (unit >= 0xd800 && unit < 0xdc00) {
        highSurrogate = unit;
        return 0;
      }
      CKeyCode key;
      key.modifiers = keyModifiers();
      if (unit >= 0xdc00 && unit < 0xe000) {
        if (!highSurrogate) return 0;
        key.character = 0x10000 + ((highSurrogate - 0xd800) << 10) + (unit - 0xdc00);
      } else {
        key.character = unit;
      }
      highSurrogate = 0;
      frame.keyDown(key);
      return 0;
    }
    case WM_KILLFOCUS:
      hasKeyboard = false;
      return 0;
    case WM_DESTROY:
      // The host destroyed its window (and so ours) before closing the editor.
      KillTimer(window, kIdleTimer);
      SetWindowLongPtrW(window, GWLP_USERDATA, 0);
      window = nullptr;
      return 0;
    default:
      break;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

LRESULT CALLBACK frameWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* creating = reinterpret_cast<CREATESTRUCTW*>(lParam);
    auto* owner = static_cast<Win32FrameWindow*>(creating->lpCreateParams);
    owner->window = window;
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  auto* owner = reinterpret_cast<Win32FrameWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (!owner) return DefWindowProcW(window, message, wParam, lParam);
  return owner->handle(message, wParam, lParam);
}

}  // namespace

std::unique_ptr<CFrameWindow> createFrameWindow(uintptr_t parentHandle, CFrame& frame, int width, int height) {
  HWND parent = reinterpret_cast<HWND>(parentHandle);
  if (!parent || !IsWindow(parent) || width <= 0 || height <= 0) return nullptr;
  const wchar_t* windowClass = frameClass().acquire();
  if (!windowClass) return nullptr;
  // The class is released by the window's destructor, made or not.
  auto made = std::make_unique<Win32FrameWindow>(parent, frame);
  if (!made->create(windowClass, width, height)) return nullptr;
  return made;
}

int desktopScalePercent() {
  static std::once_flag asked;
  static int percent = 0;
  std::call_once(asked, [] {
    if (HDC screen = GetDC(nullptr)) {
      const int dpi = GetDeviceCaps(screen, LOGPIXELSX);
      ReleaseDC(nullptr, screen);
      if (dpi >= 24 && dpi <= 2000) percent = MulDiv(dpi, 100, 96);
    }
  });
  return percent;
}
