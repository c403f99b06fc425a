/*
 * Shows error boxes through SDL or records them, and decides from the environment whether one may
 * appear. One mutex guards the process-wide box and the hook that runs before SDL's box.
 */
#include "kvq_platform/msgbox.hpp"

#include <SDL2/SDL_messagebox.h>

namespace kvq_platform::msgbox {
namespace {

struct Cell {
  std::mutex mutex;
  std::shared_ptr<MessageBox> box;
  BeforeBox before_box;
};

// Built on first use, so it is ready even for calls made during static initialisation.
Cell& cell() {
  static Cell instance;
  return instance;
}

}  // namespace

bool box_allowed(const env::Environment& env) {
  if (env.get("KVQ_NO_FOCUS")) return false;
  return env.get_nonempty("DISPLAY") || env.get_nonempty("WAYLAND_DISPLAY");
}

void SdlMessageBox::show_error(std::string_view caption, std::string_view body) {
  if (!box_allowed(env_)) return;
  // The hook is copied under the lock but run after its release; a hook calling back into this
  // module would otherwise deadlock.
  BeforeBox before;
  {
    std::lock_guard lock(cell().mutex);
    before = cell().before_box;
  }
  if (before) before();
  // Views need not end in a null character, which SDL requires.
  const std::string c(caption);
  const std::string b(body);
  // A failure (no video driver, no server) leaves the report where it was
  // already written: the log and the standard error stream.
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, c.c_str(), b.c_str(), nullptr);
}

void RecordingMessageBox::show_error(std::string_view caption, std::string_view body) {
  std::lock_guard lock(mutex_);
  shown_.push_back(Shown{std::string(caption), std::string(body)});
}

std::vector<RecordingMessageBox::Shown> RecordingMessageBox::shown() const {
  std::lock_guard lock(mutex_);
  return shown_;
}

std::shared_ptr<MessageBox> message_box() {
  std::lock_guard lock(cell().mutex);
  // An empty cell means the default, created here on demand.
  if (!cell().box) cell().box = std::make_shared<SdlMessageBox>();
  return cell().box;
}

void set_before_box(BeforeBox hook) {
  std::lock_guard lock(cell().mutex);
  cell().before_box = std::move(hook);
}

void set_message_box(std::shared_ptr<MessageBox> box) {
  std::lock_guard lock(cell().mutex);
  cell().box = std::move(box);
}

}  // namespace kvq_platform::msgbox
