/*
 * Fills a table of callbacks through which the scene passes reach the environment work, the coat
 * prefilter, the probe and the car sun. The optional state behind them lives in Core: the creating
 * callbacks make it when it is absent, and the probe and car sun callbacks that use it do nothing
 * without it. A create callback therefore has to come before its run callback for any work to be
 * encoded.
 */
#include "kvq_renderer/gpu/env_passes.hpp"

#include "kvq_renderer/coat.hpp"
#include "kvq_renderer/gpu/carsun.hpp"
#include "kvq_renderer/gpu/core.hpp"
#include "kvq_renderer/gpu/env_work.hpp"
#include "kvq_renderer/probe.hpp"

namespace kvq_renderer::gpu::env_passes {

void fill_env_passes(scene_passes::ScenePasses& passes) {
  passes.encode_env_work = [](Core& core, layer::CommandEncoder& encoder) { env_work::encode_env_work(core, encoder); };
  passes.ensure_coat_prefilter = [](Core& core) {
    if (!core.coat_prefilter) core.coat_prefilter = coat::create_coat_prefilter(core.device);
  };
  // New face targets: the probe's next run starts afresh.
  passes.renew_probe = [](Core& core) {
    if (core.probe_sh) core.probe_sh->first_run = true;
  };
  // True only when this very call made the probe, so the caller can tell a new one from one
  // already there. Without compute support the probe stays absent.
  passes.create_probe_sh = [](Core& core) {
    if (core.probe_sh || !core.adapter_facts.compute_supported) return false;
    core.probe_sh = probe::create_probe_sh(core.device);
    return true;
  };
  passes.run_probe_sh = [](Core& core, layer::CommandEncoder& encoder, std::uint32_t face_size, float blend) {
    if (!core.probe_sh || !core.refl_faces) return;
    probe::run_probe_sh(*core.probe_sh, core.device, core.staging_belt, encoder, core.refl_faces->level0_view,
                        face_size, blend);
  };
  passes.create_car_sun = [](Core& core) {
    if (!core.car_sun) core.car_sun = carsun::create_car_sun(core.device);
  };
  passes.car_sun_params = [](Core& core, const scene_passes::CarSunInput& in,
                             std::span<std::array<float, 4>, 16> spheres) -> std::uint32_t {
    if (!core.car_sun || in.block == nullptr) return 0;
    // The frame context below takes the encoder's address, so the encoder has to exist first.
    if (!core.frame_encoder) core.frame_encoder = core.device.create_command_encoder("frame");
    const carsun::FrameContext frame{&in, &core.staging_belt, &*core.frame_encoder};
    return carsun::car_sun_params(*core.car_sun, frame, spheres);
  };
  passes.run_car_sun = [](Core& core, layer::CommandEncoder& encoder, std::uint32_t cars,
                          const layer::TextureView& shadow, const layer::Sampler& compare,
                          const layer::Buffer& destination, std::uint64_t offset) {
    if (!core.car_sun) return;
    carsun::run_car_sun(*core.car_sun, core.device, encoder, cars, shadow, compare, destination, offset);
  };
}

}  // namespace kvq_renderer::gpu::env_passes
