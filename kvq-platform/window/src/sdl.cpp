// The SDL2 side of the window layer: the video subsystem, the window and
// the mapping of SDL's events onto the loop's kinds.

#include "kvq_platform/window.hpp"
#include "kvq_platform/display_modes.hpp"

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "kvq_platform/audio.hpp"
#include "kvq_platform/msgbox.hpp"
#include "kvq_platform/sdl_hints.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
// X11's headers define these as macros.
#undef None
#undef Status

namespace kvq_platform::window {
namespace {

// SDL2's joystick, game controller and touch-pad ranges belong to the pad poll.
constexpr std::uint32_t kPadFirst = 0x600;
// Both ends are inclusive; take() reads up to 0x5FF and again from 0x700.
constexpr std::uint32_t kPadLast = 0x6FF;

// Set by the first create() and not cleared afterwards, even when SDL fails to start.
std::atomic<bool> g_sdl_loop_created{false};

// The windows asked to stay above the others, for lower_windows_for_box.
struct OnTop {
  // Guards both fields below.
  std::mutex mutex;
  std::vector<SDL_Window*> windows;
  std::thread::id video_thread;
};
OnTop& on_top() {
  static OnTop o;
  return o;
}

void forget_on_top(SDL_Window* w) {
  std::lock_guard lock(on_top().mutex);
  std::erase(on_top().windows, w);
}

// Owns one SDL_Window until destruction, hence no copies. Sizes and flags are asked of SDL on each
// call; the redraw request is the only state kept here.
class SdlWindow final : public Window {
 public:
  explicit SdlWindow(SDL_Window* window) : window_(window) {}
  SDL_Window* handle() const { return window_; }
  ~SdlWindow() override {
    // Taken off the list before it is destroyed, so that lower_windows_for_box never meets a dead
    // pointer. A window that was not on the list is simply not found.
    forget_on_top(window_);
    SDL_DestroyWindow(window_);
  }
  SdlWindow(const SdlWindow&) = delete;
  SdlWindow& operator=(const SdlWindow&) = delete;

  WindowId id() const override { return SDL_GetWindowID(window_); }
  Size inner_size() const override {
    int w = 0, h = 0;
    SDL_GetWindowSizeInPixels(window_, &w, &h);
    // Clamped before the cast, since a negative int would become a huge unsigned size.
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
  }
  double scale_factor() const override {
    int w = 0, h = 0, pw = 0, ph = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GetWindowSizeInPixels(window_, &pw, &ph);
    // A zero width gives 1.0, so callers can divide by the result. Otherwise 2560 pixels across
    // 1280 units give 2.0.
    if (w <= 0 || pw <= 0) return 1.0;
    return static_cast<double>(pw) / static_cast<double>(w);
  }
  bool is_minimized() const override { return (SDL_GetWindowFlags(window_) & SDL_WINDOW_MINIMIZED) != 0; }
  void set_cursor_visible(bool visible) override { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }
  // The copy supplies the terminating null that a string_view need not have.
  void set_title(std::string_view title) override { SDL_SetWindowTitle(window_, std::string(title).c_str()); }
  void request_redraw() override { pending_ = true; }
  void request_inner_size(Size size) override {
    // Logical units in, physical pixels asked for; one correction after.
    const double scale = scale_factor();
    // At scale 1.5 a request for 1920 pixels becomes 1280 units. A request for 0 becomes 1 unit.
    auto logical = [scale](std::uint32_t v) {
      const double l = std::round(static_cast<double>(v) / scale);
      return static_cast<int>(std::clamp(l, 1.0, 16384.0));
    };
    SDL_SetWindowSize(window_, logical(size.width), logical(size.height));
    const Size got = inner_size();
    // The shortfall in pixels is turned back into units and added to the current logical size: 30
    // pixels missing at scale 1.5 add 20 units. A zero reading gives nothing to correct from and
    // is left alone.
    if (got != size && got.width != 0 && got.height != 0) {
      int w = 0, h = 0;
      SDL_GetWindowSize(window_, &w, &h);
      const int dw = static_cast<int>(size.width) - static_cast<int>(got.width);
      const int dh = static_cast<int>(size.height) - static_cast<int>(got.height);
      SDL_SetWindowSize(window_, std::max(1, w + static_cast<int>(dw / scale)), std::max(1, h + static_cast<int>(dh / scale)));
    }
    pending_ = true;
  }
  std::optional<SurfaceHandle> surface_handle() const override {
    if (!video_driver_has_display()) return std::nullopt;
    SDL_SysWMinfo info;
    // SDL compares this version with its own before it fills the structure, so it must be set
    // before the call.
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) != SDL_TRUE) return std::nullopt;
    SurfaceHandle h;
    // A case exists only where SDL's headers were configured with that driver. X11 leaves surface
    // null and Wayland leaves window at 0, so the reader must look at kind first.
    switch (info.subsystem) {
#if defined(SDL_VIDEO_DRIVER_X11)
      case SDL_SYSWM_X11:
        h.kind = SurfaceHandle::Kind::Xlib;
        h.display = info.info.x11.display;
        h.window = static_cast<std::uint64_t>(info.info.x11.window);
        return h;
#endif
#if defined(SDL_VIDEO_DRIVER_WAYLAND)
      case SDL_SYSWM_WAYLAND:
        h.kind = SurfaceHandle::Kind::Wayland;
        h.display = info.info.wl.display;
        h.surface = info.info.wl.surface;
        return h;
#endif
      default: return std::nullopt;
    }
  }
  std::optional<double> refresh_rate_hz() const override {
    // Looked up on each call, because the window may have moved to another display.
    const int display = SDL_GetWindowDisplayIndex(window_);
    if (display < 0) return std::nullopt;
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) return std::nullopt;
    return static_cast<double>(mode.refresh_rate);
  }
  // Reads and clears in one step before the redraw is handled, so a request made by the redraw
  // handler counts for the next iteration.
  bool take_redraw_request() override { return std::exchange(pending_, false); }
  bool redraw_pending() const override { return pending_; }

 private:
  SDL_Window* window_;
  bool pending_ = false;
};

// SDL copies the pixels; a picture whose bytes do not match its size, or
// too large for SDL's pitch, is left out.
void set_icon(SDL_Window* window, const image::RgbaImage& icon) {
  // Widened before multiplying. The limit of 4096 per side then keeps the pitch passed below at
  // 16384 bytes or less.
  const std::uint64_t bytes = std::uint64_t{icon.width} * icon.height * 4;
  if (icon.width == 0 || icon.height == 0 || icon.width > 4096 || icon.height > 4096 || icon.pixels.size() != bytes)
    return;
  // The surface borrows the picture's pixels and is freed before this function returns. The
  // const_cast only meets SDL's signature, as the pixels are just read. RGBA32 names the order of
  // the bytes in memory, so it fits either endianness.
  SDL_Surface* surface = SDL_CreateRGBSurfaceWithFormatFrom(
      const_cast<std::uint8_t*>(icon.pixels.data()), static_cast<int>(icon.width), static_cast<int>(icon.height), 32,
      static_cast<int>(icon.width * 4), SDL_PIXELFORMAT_RGBA32);
  if (!surface) return;
  SDL_SetWindowIcon(window, surface);
  SDL_FreeSurface(surface);
}

NamedKey named_key(SDL_Keycode key) {
  switch (key) {
    case SDLK_ESCAPE: return NamedKey::Escape;
    case SDLK_RETURN: case SDLK_KP_ENTER: return NamedKey::Enter;
    case SDLK_SPACE: return NamedKey::Space;
    case SDLK_BACKSPACE: return NamedKey::Backspace;
    case SDLK_TAB: return NamedKey::Tab;
    case SDLK_UP: return NamedKey::ArrowUp;
    case SDLK_DOWN: return NamedKey::ArrowDown;
    case SDLK_LEFT: return NamedKey::ArrowLeft;
    case SDLK_RIGHT: return NamedKey::ArrowRight;
    // SDL sets the mask bit on key codes that have no character, such as F1, and these become
    // Other. A plain letter gets the value-initialized NamedKey, which is None.
    default: return (key & SDLK_SCANCODE_MASK) != 0 ? NamedKey::Other : NamedKey{};
  }
}

// A printable key's character (SDL's key code is its code point).
std::string key_text(SDL_Keycode key) {
  // Codes made from a scancode, control characters and DEL give empty text, so Enter, Tab and
  // Escape have none while Space gives " ". The key code does not follow Shift: Shift with A still
  // gives "a".
  if ((key & SDLK_SCANCODE_MASK) != 0 || key < 32 || key == 127 || key > 0x10FFFF) return {};
  const auto c = static_cast<std::uint32_t>(key);
  std::string s;
  if (c < 0x80) {
    s.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    // Two bytes: U+00E9 gives 0xC3 0xA9.
    s.push_back(static_cast<char>(0xC0 | (c >> 6)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    // Three bytes: U+20AC gives 0xE2 0x82 0xAC.
    s.push_back(static_cast<char>(0xE0 | (c >> 12)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    s.push_back(static_cast<char>(0xF0 | (c >> 18)));
    s.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    s.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
  return s;
}

// Translates SDL's queue into loop events. One SDL event may yield none, one or two of them, so
// map() appends to a queue of its own and poll() takes from its front. The weak reference to the
// newest window serves for scale and size.
class SdlEventSource final : public EventSource {
 public:
  SdlEventSource() = default;
  // Balances the SDL_InitSubSystem in create(), which builds this object only after that call
  // succeeded.
  ~SdlEventSource() override { SDL_QuitSubSystem(SDL_INIT_VIDEO); }
  SdlEventSource(const SdlEventSource&) = delete;
  SdlEventSource& operator=(const SdlEventSource&) = delete;

  void pump() override { SDL_PumpEvents(); }

  std::optional<AppEvent> poll() override {
    // Repeats because an SDL event that maps to nothing, such as an exposure, must not look like
    // an empty queue and end the drain early.
    while (pending_.empty()) {
      SDL_Event e;
      if (!take(e)) return std::nullopt;
      map(e);
    }
    AppEvent out = std::move(pending_.front());
    pending_.pop_front();
    return out;
  }

  bool wait(std::chrono::milliseconds timeout) override {
    // Events already mapped have left SDL's queue, so SDL would sleep in spite of them.
    if (!pending_.empty()) return true;
    // The null pointer leaves the event in the queue for poll(). A timeout is no reason to stop,
    // since SDL may deliver more later, so the result is ignored and this source does not end the
    // loop.
    SDL_WaitEventTimeout(nullptr, static_cast<int>(timeout.count()));
    return true;
  }

  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& a) override {
    // Written both ways, because a hint persists in the process and a window created later would
    // inherit the earlier choice.
    SDL_SetHint(SDL_HINT_WINDOW_NO_ACTIVATION_WHEN_SHOWN, a.activate ? "0" : "1");
    Uint32 flags = SDL_WINDOW_ALLOW_HIGHDPI;
    if (a.resizable) flags |= SDL_WINDOW_RESIZABLE;
    if (a.always_on_top) flags |= SDL_WINDOW_ALWAYS_ON_TOP;
    const int w = static_cast<int>(std::clamp<std::uint32_t>(a.inner_size.width, 1, 16384));
    const int h = static_cast<int>(std::clamp<std::uint32_t>(a.inner_size.height, 1, 16384));
    SDL_Window* window =
        SDL_CreateWindow(a.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, w, h, flags);
    if (!window) return std::unexpected(std::string(SDL_GetError()));
    if (a.icon) set_icon(window, *a.icon);
    if (a.always_on_top) {
      {
        // Recorded together with the creating thread, the one on which lower_windows_for_box will
        // act. The inner scope releases the mutex before the hook is installed, as the hook takes
        // the same mutex.
        std::lock_guard lock(on_top().mutex);
        on_top().windows.push_back(window);
        on_top().video_thread = std::this_thread::get_id();
      }
      msgbox::set_before_box(lower_windows_for_box);
    }
    auto out = std::make_shared<SdlWindow>(window);
    // Held weakly, so the caller's pointer decides when the window is destroyed. A second creation
    // replaces the reference.
    window_ = out;
    return out;
  }

 private:
  // Two range reads step over the pad events. SDL_PeepEvents gathers no input itself, so pump()
  // must have run. Order holds within a range but not across the gap: a user event (0x8000) waits
  // behind a mouse motion (0x400) that arrived after it.
  static bool take(SDL_Event& e) {
    if (SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, kPadFirst - 1) == 1) return true;
    return SDL_PeepEvents(&e, 1, SDL_GETEVENT, kPadLast + 1, SDL_LASTEVENT) == 1;
  }

  double scale() const {
    auto w = window_.lock();
    return w ? w->scale_factor() : 1.0;
  }

  void push_window(Uint32 id, WindowEventKind kind) { pending_.emplace_back(WindowEvent{id, std::move(kind)}); }

  void map(const SDL_Event& e) {
    switch (e.type) {
      case SDL_QUIT: {
        // A quit names no window, so it becomes a close request for the newest one, or for id 0
        // once that is gone.
        auto w = window_.lock();
        push_window(w ? w->id() : 0, ev::CloseRequested{});
        break;
      }
      case SDL_WINDOWEVENT: map_window(e.window); break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        KeyEvent k;
        // The named key and the text follow the keyboard layout, while physical follows the key's
        // position.
        k.named = named_key(e.key.keysym.sym);
        k.text = key_text(e.key.keysym.sym);
        k.physical = keys::key_code_from_sdl_scancode(static_cast<int>(e.key.keysym.scancode));
        k.pressed = e.type == SDL_KEYDOWN;
        k.repeat = e.key.repeat != 0;
        push_window(e.key.windowID, ev::Keyboard{std::move(k)});
        break;
      }
      case SDL_MOUSEMOTION: {
        // SDL gives the position in logical units: x = 100 at scale 2.0 is reported as 200. The
        // relative motion goes out unscaled as a second event, after the cursor's.
        const double s = scale();
        push_window(e.motion.windowID, ev::CursorMoved{e.motion.x * s, e.motion.y * s});
        pending_.emplace_back(RawMotion{static_cast<double>(e.motion.xrel), static_cast<double>(e.motion.yrel)});
        break;
      }
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        MouseButton b = MouseButton::Other;
        if (e.button.button == SDL_BUTTON_LEFT) b = MouseButton::Left;
        else if (e.button.button == SDL_BUTTON_RIGHT) b = MouseButton::Right;
        else if (e.button.button == SDL_BUTTON_MIDDLE) b = MouseButton::Middle;
        push_window(e.button.windowID, ev::MouseInput{b, e.type == SDL_MOUSEBUTTONDOWN});
        break;
      }
      case SDL_MOUSEWHEEL: {
        // The precise values carry fractions of a line; pixels stays false, so readers use the
        // line fields.
        ev::MouseWheel wheel;
        wheel.lines_x = e.wheel.preciseX;
        wheel.lines_y = e.wheel.preciseY;
        push_window(e.wheel.windowID, wheel);
        break;
      }
      case SDL_AUDIODEVICEREMOVED:
        // Only playback devices are reported; the removal of a capture device is dropped.
        if (e.adevice.iscapture == 0) audio::report_device_removed(e.adevice.which);
        break;
      case SDL_APP_LOWMEMORY: pending_.emplace_back(MemoryWarning{}); break;
      case SDL_APP_WILLENTERBACKGROUND: pending_.emplace_back(Suspended{}); break;
      case SDL_APP_DIDENTERFOREGROUND: pending_.emplace_back(Resumed{}); break;
      default:
        // Numbers from SDL_USEREVENT upward belong to the application; they wake the loop and
        // their contents are not passed on. Other unmatched events are dropped.
        if (e.type >= SDL_USEREVENT) pending_.emplace_back(UserWake{});
        break;
    }
  }

  void map_window(const SDL_WindowEvent& w) {
    switch (w.event) {
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        auto window = window_.lock();
        // The event carries logical units, so the live window is asked for its pixels. Several
        // resizes drained together therefore all report the latest size. The event's own numbers
        // serve only once the window is gone.
        const Size size = window ? window->inner_size()
                                 : Size{static_cast<std::uint32_t>(std::max(w.data1, 0)),
                                        static_cast<std::uint32_t>(std::max(w.data2, 0))};
        push_window(w.windowID, ev::Resized{size});
        break;
      }
      case SDL_WINDOWEVENT_MOVED: push_window(w.windowID, ev::Moved{w.data1, w.data2}); break;
      case SDL_WINDOWEVENT_CLOSE: push_window(w.windowID, ev::CloseRequested{}); break;
      case SDL_WINDOWEVENT_FOCUS_GAINED: push_window(w.windowID, ev::Focused{true}); break;
      case SDL_WINDOWEVENT_FOCUS_LOST: push_window(w.windowID, ev::Focused{false}); break;
      case SDL_WINDOWEVENT_ENTER: push_window(w.windowID, ev::CursorEntered{}); break;
      case SDL_WINDOWEVENT_LEAVE: push_window(w.windowID, ev::CursorLeft{}); break;
      case SDL_WINDOWEVENT_HIDDEN:
      case SDL_WINDOWEVENT_MINIMIZED: push_window(w.windowID, ev::Occluded{true}); break;
      case SDL_WINDOWEVENT_SHOWN:
      case SDL_WINDOWEVENT_RESTORED: push_window(w.windowID, ev::Occluded{false}); break;
      case SDL_WINDOWEVENT_EXPOSED:
        // Turned into a request instead of an event, so that it merges with the application's own
        // into one redraw per iteration.
        if (auto window = window_.lock()) window->request_redraw();
        break;
      // Sent on each change of display, even when the new one has the same scale.
      case SDL_WINDOWEVENT_DISPLAY_CHANGED: push_window(w.windowID, ev::ScaleFactorChanged{scale()}); break;
      default: break;
    }
  }

  std::deque<AppEvent> pending_;
  std::weak_ptr<Window> window_;
};

// SDL's X11 window titles pass through Xlib's locale: under the C locale a
// UTF-8 title (the demo's em dash and middle dots) never reaches
// _NET_WM_NAME, the name window managers show, and WM_NAME gets mangled.
// Only the character type changes; numbers are read and written without a
// locale everywhere.
void utf8_character_type() {
  const char* now = std::setlocale(LC_CTYPE, nullptr);
  // A locale already chosen by the process is left alone. Where C.UTF-8 is not installed,
  // setlocale returns null and changes nothing.
  if (now && (std::strcmp(now, "C") == 0 || std::strcmp(now, "POSIX") == 0)) std::setlocale(LC_CTYPE, "C.UTF-8");
}

}  // namespace

std::expected<EventLoop, std::string> EventLoop::create() {
  // The exchange tests and marks in one atomic step, so of two threads calling at once only one
  // gets through.
  if (g_sdl_loop_created.exchange(true)) return std::unexpected(std::string("an event loop was already created in this process"));
  utf8_character_type();
  // Comes before the start of the video subsystem, because SDL reads some hints only at that
  // moment.
  sdl_hints::apply_sdl_hints();
  if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return std::unexpected(std::string("SDL video: ") + SDL_GetError());
  return EventLoop(std::make_unique<SdlEventSource>());
}

void lower_windows_for_box() {
  std::lock_guard lock(on_top().mutex);
  // Until the first always-on-top window is created this id is the default one, which matches no
  // running thread, so the call does nothing.
  if (std::this_thread::get_id() != on_top().video_thread) return;
  for (SDL_Window* w : on_top().windows) SDL_SetWindowAlwaysOnTop(w, SDL_FALSE);
}

bool video_driver_has_display() {
  const char* name = SDL_GetCurrentVideoDriver();
  if (!name) return false;
  const std::string_view n(name);
  return n != "dummy" && n != "offscreen";
}

std::string video_driver_name() {
  // Null while no video driver is running; a std::string must not be built from it.
  const char* name = SDL_GetCurrentVideoDriver();
  return name ? std::string(name) : std::string();
}

std::vector<DisplayMode> window_display_modes(const Window& window) {
  std::vector<DisplayMode> out;
  // Tells SDL's windows from other implementations such as FakeWindow, for which the list stays
  // empty.
  const auto* sdl = dynamic_cast<const SdlWindow*>(&window);
  if (sdl == nullptr) return out;
  const int display = SDL_GetWindowDisplayIndex(sdl->handle());
  if (display < 0) return out;
  // SDL reports failure as a negative count, which skips the loop.
  const int n = SDL_GetNumDisplayModes(display);
  for (int i = 0; i < n; ++i) {
    SDL_DisplayMode mode;
    if (SDL_GetDisplayMode(display, i, &mode) != 0 || mode.w <= 0 || mode.h <= 0) continue;
    // Depth counts the bits that carry colour: SDL_PIXELFORMAT_RGB888 gives 24 although a pixel
    // takes four bytes. Modes that differ only in refresh rate are not merged here.
    out.push_back({static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h),
                   static_cast<std::uint32_t>(SDL_BITSPERPIXEL(mode.format))});
  }
  return out;
}

std::optional<Size> window_display_size(const Window& window) {
  const auto* sdl = dynamic_cast<const SdlWindow*>(&window);
  if (sdl == nullptr) return std::nullopt;
  const int display = SDL_GetWindowDisplayIndex(sdl->handle());
  if (display < 0) return std::nullopt;
  SDL_DisplayMode mode;
  if (SDL_GetCurrentDisplayMode(display, &mode) != 0 || mode.w <= 0 || mode.h <= 0) return std::nullopt;
  // The size of the whole display in its current mode, not of the window's area.
  return Size{static_cast<std::uint32_t>(mode.w), static_cast<std::uint32_t>(mode.h)};
}

}  // namespace kvq_platform::window
