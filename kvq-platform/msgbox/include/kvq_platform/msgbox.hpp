#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "kvq_platform/env.hpp"

// The modal error box: a caption, a body and the error icon, with an OK
// button and no owner window.
namespace kvq_platform::msgbox {

class MessageBox {
 public:
  virtual ~MessageBox() = default;
  // Returns when the user has closed the box, or at once when it cannot be
  // shown; never fails.
  virtual void show_error(std::string_view caption, std::string_view body) = 0;
};

// SDL2's simple message box. Skipped under KVQ_NO_FOCUS (any value) and when
// no display exists (neither DISPLAY nor WAYLAND_DISPLAY is set).
class SdlMessageBox final : public MessageBox {
 public:
  explicit SdlMessageBox(const env::Environment& env = env::Environment::process())
      : env_(env) {}
  void show_error(std::string_view caption, std::string_view body) override;

 private:
  const env::Environment& env_;
};

// Run on the showing thread right before the SDL box appears: a window kept
// above the others (a demo's) must not hide the box it would then wait
// behind. One hook; the window layer installs it.
using BeforeBox = std::function<void()>;
void set_before_box(BeforeBox hook);

// Whether a box could be shown at all under this environment.
bool box_allowed(const env::Environment& env);

// Keeps every box it is asked to show; for tests.
class RecordingMessageBox final : public MessageBox {
 public:
  struct Shown {
    std::string caption;
    std::string body;
  };
  void show_error(std::string_view caption, std::string_view body) override;
  std::vector<Shown> shown() const;

 private:
  mutable std::mutex mutex_;
  std::vector<Shown> shown_;
};

// The process-wide box: an SdlMessageBox on the live environment until
// replaced. Setting none restores it. Safe from any thread.
std::shared_ptr<MessageBox> message_box();
void set_message_box(std::shared_ptr<MessageBox> box);

}  // namespace kvq_platform::msgbox
