#pragma once

// The services the race tick reaches outside the race state, each behind
// one interface: the null ones by default, the real ones bound as their
// subsystems are built, recording fakes in tests. A tick's outcome never
// depends on which are bound.

#include <memory>

#include "open_driftmoor/app/services/career.hpp"
#include "open_driftmoor/app/services/effects.hpp"
#include "open_driftmoor/app/services/front_end.hpp"
#include "open_driftmoor/app/services/net_session.hpp"
#include "open_driftmoor/app/services/phase_observer.hpp"
#include "open_driftmoor/app/services/replay.hpp"
#include "open_driftmoor/app/services/scene.hpp"
#include "open_driftmoor/app/services/sound.hpp"

namespace open_driftmoor::app::services {

struct RaceServices {
  RaceServices();
  RaceServices(RaceServices&&) noexcept = default;
  RaceServices& operator=(RaceServices&&) noexcept = default;
  ~RaceServices();

  std::unique_ptr<RaceScene> scene;
  std::unique_ptr<RaceEffects> effects;
  std::unique_ptr<RaceReplay> replay;
  std::unique_ptr<RaceCareer> career;
  std::unique_ptr<FrontEnd> front_end;
  std::unique_ptr<RaceSound> sound;
  std::unique_ptr<NetRaceSession> net_session;  // none: no session open
  std::unique_ptr<PhaseObserver> observer;      // none: nobody watches
};

}  // namespace open_driftmoor::app::services
