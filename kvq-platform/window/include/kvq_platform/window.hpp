#pragma once

// The application window and its event loop, on SDL2 video. One loop per
// process runs on the main thread; it hands every event to one handler:
// a "resumed" when it starts, the window's events, a redraw once per
// iteration for each window that asked for one, raw mouse motion, and
// "loop exiting" when it ends. The pad events (0x600-0x6FF) stay in SDL's
// queue for the pad poll; an audio device's removal goes to the audio layer.

#include <chrono>
#include <utility>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "kvq_base/error.hpp"
#include "kvq_platform/image/png.hpp"
#include "kvq_platform/keys.hpp"

namespace kvq_platform::window {

using WindowId = std::uint32_t;

struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// What a GPU surface is made from; none under SDL's dummy and offscreen
// drivers, which have no display.
struct SurfaceHandle {
  enum class Kind : std::uint8_t { Xlib, Wayland };
  Kind kind = Kind::Xlib;
  void* display = nullptr;   // Display* or wl_display*
  std::uint64_t window = 0;  // the X11 window id
  void* surface = nullptr;   // wl_surface*
};

// Shared by the application and the renderer; main thread only.
class Window {
 public:
  virtual ~Window() = default;
  virtual WindowId id() const = 0;
  // The client area in physical pixels.
  virtual Size inner_size() const = 0;
  // Physical pixels per logical unit of the window's monitor.
  virtual double scale_factor() const = 0;
  virtual bool is_minimized() const = 0;
  virtual void set_cursor_visible(bool visible) = 0;
  // The loop delivers one redraw for any number of requests in an iteration.
  virtual void request_redraw() = 0;
  // Asks for a client area of this size (physical pixels); checked once
  // more after the change and adjusted when it differs.
  virtual void request_inner_size(Size size) = 0;
  virtual std::optional<SurfaceHandle> surface_handle() const = 0;
  // The current display mode's refresh rate; none when it cannot be read.
  virtual std::optional<double> refresh_rate_hz() const = 0;
  // Clears and returns the redraw request (the loop's call).
  virtual bool take_redraw_request() = 0;
  virtual bool redraw_pending() const = 0;
  // The title bar's text (UTF-8); a window without one ignores it.
  virtual void set_title(std::string_view /*title*/) {}
};

struct WindowAttributes {
  std::string title;
  Size inner_size{1280, 800};
  bool activate = true;  // false: shown without taking the focus
  bool resizable = true;
  // 8-bit RGBA, rows from the top; none (or a picture whose bytes do not
  // match its size) leaves the system's icon.
  std::optional<image::RgbaImage> icon;
  bool always_on_top = false;
};

// ---- events ----

enum class NamedKey : std::uint8_t {
  None, Escape, Enter, Space, Backspace, Tab, ArrowUp, ArrowDown, ArrowLeft, ArrowRight, Other,
};

struct KeyEvent {
  NamedKey named = NamedKey::None;
  std::string text;  // the key's character as UTF-8 when it types one
  std::optional<keys::KeyCode> physical;
  bool pressed = false;
  bool repeat = false;
  bool synthetic = false;
};

enum class MouseButton : std::uint8_t { Left, Right, Middle, Other };

namespace ev {
struct Resized { Size size; };
struct Moved { std::int32_t x = 0, y = 0; };
struct CloseRequested {};
struct Destroyed {};
struct Focused { bool focused = false; };
struct Keyboard { KeyEvent key; };
struct CursorMoved { double x = 0.0, y = 0.0; };  // physical pixels
struct CursorEntered {};
struct CursorLeft {};
// Lines (two 32-bit floats) or pixels (two 64-bit floats).
struct MouseWheel {
  bool pixels = false;
  float lines_x = 0.0f, lines_y = 0.0f;
  double pixels_x = 0.0, pixels_y = 0.0;
};
struct MouseInput { MouseButton button = MouseButton::Left; bool pressed = false; };
struct ScaleFactorChanged { double scale = 1.0; };
// Hidden or minimized counts as occluded.
struct Occluded { bool occluded = false; };
struct RedrawRequested {};
struct Other {};
}  // namespace ev

using WindowEventKind =
    std::variant<ev::Resized, ev::Moved, ev::CloseRequested, ev::Destroyed, ev::Focused, ev::Keyboard,
                 ev::CursorMoved, ev::CursorEntered, ev::CursorLeft, ev::MouseWheel, ev::MouseInput,
                 ev::ScaleFactorChanged, ev::Occluded, ev::RedrawRequested, ev::Other>;

struct WindowEvent {
  WindowId window = 0;
  WindowEventKind kind;
};

struct NewIteration {};
struct RawMotion { double dx = 0.0, dy = 0.0; };
struct DeviceOther {};
struct UserWake {};
struct Suspended {};
struct Resumed {};
struct AboutToWait {};
struct LoopExiting {};
struct MemoryWarning {};

using AppEvent = std::variant<NewIteration, WindowEvent, RawMotion, DeviceOther, UserWake, Suspended, Resumed,
                              AboutToWait, LoopExiting, MemoryWarning>;

// ---- where events come from ----

class EventSource {
 public:
  virtual ~EventSource() = default;
  // Once per loop iteration, before the queue is drained.
  virtual void pump() {}
  // The next queued event without waiting; none when nothing is queued.
  virtual std::optional<AppEvent> poll() = 0;
  // Waits up to `timeout` for an event (not taking it). False: no event
  // will ever come (a scripted source ran out), which ends the loop.
  virtual bool wait(std::chrono::milliseconds timeout) = 0;
  virtual std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) = 0;
};

// The running loop as its handler sees it.
class ActiveLoop {
 public:
  explicit ActiveLoop(EventSource& source) : source_(&source) {}
  void exit() { exiting_ = true; }
  // Ends the loop; run() returns this error.
  void exit_with_error(kvq_base::Error error);
  bool exiting() const { return exiting_; }
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes);

 private:
  friend class EventLoop;
  EventSource* source_;
  bool exiting_ = false;
  std::optional<kvq_base::Error> error_;
  std::vector<std::weak_ptr<Window>> windows_;
};

class EventLoop {
 public:
  using Handler = std::function<void(ActiveLoop&, const AppEvent&)>;

  // SDL2's video: once per process (a second creation is an error, as is a
  // video subsystem that does not start). The SDL hints are set first.
  static std::expected<EventLoop, std::string> create();
  // Over any source (tests: a scripted one); not counted as the process's.
  static EventLoop with_source(std::unique_ptr<EventSource> source);

  EventLoop(EventLoop&&) noexcept;
  EventLoop& operator=(EventLoop&&) noexcept;
  ~EventLoop();

  // Runs until the handler asks for the exit (or a scripted source runs
  // out); the last event is "loop exiting". Main thread only.
  std::expected<void, kvq_base::Error> run(const Handler& handler);

  EventSource& source() { return *source_; }

 private:
  explicit EventLoop(std::unique_ptr<EventSource> source) : source_(std::move(source)) {}
  std::unique_ptr<EventSource> source_;
};

// ---- test doubles ----

// Records what the application asks of the window.
class FakeWindow final : public Window {
 public:
  explicit FakeWindow(WindowId id = 1, Size size = {1280, 800}) : id_(id), size(size) {}
  WindowId id() const override { return id_; }
  Size inner_size() const override { return size; }
  double scale_factor() const override { return scale; }
  bool is_minimized() const override { return minimized; }
  void set_cursor_visible(bool visible) override { cursor_calls.push_back(visible); }
  void request_redraw() override {
    ++redraw_requests;
    pending = true;
  }
  void request_inner_size(Size s) override {
    size_requests.push_back(s);
    size = s;
  }
  std::optional<SurfaceHandle> surface_handle() const override { return std::nullopt; }
  std::optional<double> refresh_rate_hz() const override {
    ++refresh_queries;
    return refresh_hz;
  }
  bool take_redraw_request() override { return std::exchange(pending, false); }
  bool redraw_pending() const override { return pending; }

  WindowId id_;
  Size size;
  double scale = 1.0;
  bool minimized = false;
  std::optional<double> refresh_hz = 60.0;
  std::vector<bool> cursor_calls;
  std::vector<Size> size_requests;
  std::uint32_t redraw_requests = 0;
  bool pending = false;
  mutable std::uint32_t refresh_queries = 0;
  WindowAttributes attributes;  // as created
};

// Hands out a fixed list of events, one at a time, and fake windows; when
// the list is empty and no redraw is pending the loop ends.
class ScriptedEventSource final : public EventSource {
 public:
  std::optional<AppEvent> poll() override;
  bool wait(std::chrono::milliseconds) override { return next < script.size(); }
  std::expected<std::shared_ptr<Window>, std::string> create_window(const WindowAttributes& attributes) override;

  std::vector<AppEvent> script;  // front first
  std::size_t next = 0;
  // Events handed out at most this many per iteration (0: all).
  std::size_t per_iteration = 0;
  std::optional<std::string> create_error;  // the next creation fails with it
  std::vector<std::shared_ptr<FakeWindow>> windows;
  std::size_t iterations = 0;

  void pump() override {
    ++iterations;
    handed_this_iteration_ = 0;
  }

 private:
  std::size_t handed_this_iteration_ = 0;
};

// Takes every window of this layer off the always-on-top level, so that an
// error box shown next is not hidden under it. Only on the thread that made
// the windows (SDL's video calls belong to it); elsewhere it does nothing.
// Window creation installs it as the error box's before-box hook.
void lower_windows_for_box();

// SDL's video driver in use ("dummy", "x11", ...); empty before the loop starts.
std::string video_driver_name();
// A video driver is in use and it has a display ("dummy" and "offscreen"
// have none).
bool video_driver_has_display();

}  // namespace kvq_platform::window
