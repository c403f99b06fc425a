#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/rt.hpp"

// The race sounds' command-capture harness: a device-mode handle whose
// real-time half the test keeps, so it can read the commands as posted, or
// apply them when a query needs answers.
namespace race_capture {

namespace rc = kvq_audio::mixer::rt_cmd;

struct Capture {
  kvq_audio::mixer::output::AudioOutput audio;
  std::unique_ptr<kvq_audio::mixer::MixerRt> rt;

  Capture() {
    auto [h, m] = rc::new_mixer(22050, false);
    audio.handle = std::move(h);
    rt = std::move(m);
  }

  std::vector<rc::MixerCommand> pop_all() {
    std::vector<rc::MixerCommand> out;
    while (auto c = rt->commands.pop()) out.push_back(std::move(*c));
    return out;
  }
  // The commands as short texts: "5 t=1 v=0.50 p=4096 b=64".
  std::vector<std::string> pop_texts();
  // Applies and publishes what is queued, as one callback would.
  void apply() {
    kvq_audio::rt::mixer_render(*rt);
    kvq_audio::rt::retire_items(*rt);
  }
};

struct CommandTextVisitor {
  std::string operator()(const rc::SetPan& x) const { return fmt::format("3 t={} a={:#x}", x.ticket, x.angle); }
  std::string operator()(const rc::StartPatch& x) const {
    return fmt::format("4 t={} v={:.3f} p={} a={:#x} loop={} b={} k={} lp={}", x.ticket, x.start.volume,
                       x.start.pitch, x.start.angle, x.start.looping ? 1 : 0, x.start.bend, x.start.key,
                       x.start.low_pass ? static_cast<std::int64_t>(*x.start.low_pass) : -1);
  }
  std::string operator()(const rc::SetVolumePitch& x) const {
    return fmt::format("5 t={} v={:.3f} p={} b={}", x.ticket, x.volume, x.pitch, x.bend);
  }
  std::string operator()(const rc::FadeVoice& x) const {
    return fmt::format("6 t={} n={} to={}", x.ticket, x.steps, x.target);
  }
  std::string operator()(const rc::SetLowPass& x) const { return fmt::format("7 t={} hz={}", x.ticket, x.cutoff_hz); }
  std::string operator()(const rc::Stop& x) const { return fmt::format("8 t={}", x.ticket); }
  template <class T>
  std::string operator()(const T&) const { return "other"; }
};

inline std::string command_text(const rc::MixerCommand& c) {
  return std::visit(CommandTextVisitor{}, c);
}

inline std::vector<std::string> Capture::pop_texts() {
  std::vector<std::string> out;
  for (const auto& c : pop_all()) out.push_back(command_text(c));
  return out;
}

}  // namespace race_capture
