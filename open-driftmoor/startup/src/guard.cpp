#include "open_driftmoor/guard.hpp"

#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

#include "kvq_assets/game_data.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/panic.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_platform/file_lock.hpp"

namespace open_driftmoor::guard {
namespace {

KVQ_LOG_TARGET("open_driftmoor::guard");

namespace fs = std::filesystem;

// Metadata is enough: a folder of that name counts too.
bool present(const fs::path& p) {
  std::error_code ec;
  return fs::symlink_status(p, ec).type() != fs::file_type::not_found && !ec;
}

void write_whole(const fs::path& p, std::string_view text) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

void remove_quietly(const fs::path& p) {
  std::error_code ec;
  fs::remove(p, ec);
}

namespace lock = kvq_platform::file_lock;

// This start's marker stays open with its lock held, which is how a later
// start tells a running start (lock held) from a crashed one (the kernel
// dropped the lock with the process).
struct Held {
  std::mutex mutex;
  std::shared_ptr<lock::LockedFile> marker;
  // This start found another one running with the folder and left its files alone.
  bool stood_aside = false;
};

Held& held() {
  static Held h;
  return h;
}

// Ends this start's hold on the marker (only the hold `only` names, or any
// hold when it is null), then removes the marker unless a running start
// holds it: the marker of a start that began after ours is not ours to take.
void end_marker(const fs::path& marker, const std::weak_ptr<lock::LockedFile>* only) {
  std::shared_ptr<lock::LockedFile> dropped;
  {
    std::lock_guard g(held().mutex);
    auto& current = held().marker;
    if (!only || (!only->owner_before(current) && !current.owner_before(*only))) dropped = std::move(current);
  }
  dropped.reset();  // closes the file: our own lock would count as held
  if (!lock::is_held(marker)) remove_quietly(marker);
}

}  // namespace

std::atomic<bool> SAFE_MODE{false};

void set_process_var(std::string_view name, std::string_view value) {
  if (!kvq_platform::env::set_var(name, value)) {
    kvq_base::panic("failed to set the environment variable " + std::string(name));
  }
}

bool guard_enabled(const kvq_platform::env::Environment& env) {
  if (auto guard = env.get_utf8("KVQ_GUARD")) return *guard != "0";
  if (env.get("KVQ5_SAVE_DIR")) return false;
  return !env.get("KVQ_NO_FOCUS");
}

fs::path guard_dir(const kvq_platform::env::Environment& env) {
  if (auto dir = env.get_utf8("KVQ5_SAVE_DIR")) return fs::path(*dir);
  return kvq_assets::user_data_dir(env);
}

void guard_begin() {
  guard_begin(kvq_platform::env::Environment::process(), set_process_var, kSurvivalTime);
}

void guard_begin(const kvq_platform::env::Environment& env, const SetVar& set_var,
                 std::chrono::nanoseconds survive) {
  if (!guard_enabled(env)) return;
  const fs::path dir = guard_dir(env);
  std::error_code ec;
  fs::create_directories(dir, ec);
  const fs::path marker = dir / kMarkerName;
  const fs::path flag = dir / kSafeFlagName;
  const fs::path older = dir / kOlderFlagName;

  {
    std::lock_guard g(held().mutex);
    held().marker.reset();
    held().stood_aside = false;
  }
  if (lock::is_held(marker)) {
    // Not a crash: a start that is still running. Its marker, its flags and
    // its mode are its own.
    KVQ_WARN("another start with this folder is still running: this start leaves its guard alone",
             field("folder", display(dir.string())));
    std::lock_guard g(held().mutex);
    held().stood_aside = true;
    SAFE_MODE.store(false, std::memory_order_release);
    return;
  }
  if (present(older)) {
    KVQ_WARN("found the older build's enh-safe.flag: safe mode for this start");
    write_whole(flag, kSafeFlagText);
    remove_quietly(older);
  }
  if (present(marker)) {
    KVQ_WARN("the previous start did not finish (a crash?): safe mode for this start");
    write_whole(flag, kSafeFlagText);
  }
  if (!present(flag)) {
    SAFE_MODE.store(false, std::memory_order_release);
  } else {
    SAFE_MODE.store(true, std::memory_order_release);
    if (!env.get("KVQ_GPU_PROFILE")) set_var("KVQ_GPU_PROFILE", "minimal");
    if (!env.get(kGpuBackendVar)) set_var(kGpuBackendVar, kSafeBackend);
    KVQ_WARN(std::string("safe mode: a plain GPU device (no optional features)") +
                 std::string(kSafeBackendText) +
                 " for this start; the flag is dropped once it survives",
             field("flag", display(flag.string())));
  }
  std::shared_ptr<lock::LockedFile> mine;
  // Written under its lock, so no other start ever finds it unlocked.
  if (auto locked = lock::create_locked(marker, kMarkerText)) {
    std::fflush(locked->file());
    mine = std::make_shared<lock::LockedFile>(std::move(*locked));
    std::lock_guard g(held().mutex);
    held().marker = mine;
  }

  try {
    // The thread keeps only a weak reference: the orderly end may drop the
    // hold first.
    std::weak_ptr<lock::LockedFile> weak = mine;
    kvq_base::spawn("start-guard", [marker, flag, survive, weak] {
      std::this_thread::sleep_for(survive);
      end_marker(marker, &weak);
      if (SAFE_MODE.exchange(false)) {
        remove_quietly(flag);
        KVQ_INFO("safe start survived: the next start tries the normal path again");
      }
    }).detach();
  } catch (const std::system_error&) {
    // Without the thread the orderly end still removes the marker.
  }
}

void guard_finish(const kvq_platform::env::Environment& env) {
  if (!guard_enabled(env)) return;
  const fs::path dir = guard_dir(env);
  {
    std::lock_guard g(held().mutex);
    if (std::exchange(held().stood_aside, false)) return;
  }
  end_marker(dir / kMarkerName, nullptr);
  if (SAFE_MODE.exchange(false)) remove_quietly(dir / kSafeFlagName);
}

void end_gpu_safe_mode(const kvq_platform::env::Environment& env) {
  if (!SAFE_MODE.exchange(false)) return;
  remove_quietly(guard_dir(env) / kSafeFlagName);
  KVQ_INFO("a set was chosen in the panel: safe mode is over");
}

}  // namespace open_driftmoor::guard
