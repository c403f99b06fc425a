#pragma once

// The phases of the race tick that other files own, in tick order. A phase
// that its own work has not reached yet keeps an empty body in
// pending_phases.cpp until that work moves it into its own file.

#include <cstdint>

#include "kvq_physics/vehicle.hpp"
#include "open_driftmoor/app/services/front_end.hpp"
#include "open_driftmoor/app/services/net_session.hpp"
#include "open_driftmoor/app/simulate/context.hpp"

namespace open_driftmoor::app::simulate {

// Before the tick: the physics trace rows of the state the previous tick
// left, labelled with the previous tick (-1 before the first).
void write_physics_trace(state::AppState& app, std::int64_t label);

// Handlers the scripted actions call: the HUD key, and the network pause
// action (true: a network pause is to be requested).
void run_hud_key(state::AppState& app, std::uint8_t key);
bool network_pause_action(state::AppState& app, std::uint8_t argument);

void net_teleport_hook(state::AppState& app);   // 4
void speedhack_hook(state::AppState& app);      // 5
void race_place_hook(state::AppState& app);     // 6
void race_over_check(state::AppState& app);     // 7
void result_page_step(state::AppState& app);    // 8
void hud_progress_list(state::AppState& app);   // 9
// 10; true on the tick that started the track effects.
bool track_effects(state::AppState& app);
void weather_setup(state::AppState& app);       // 11
void drawing_copies(state::AppState& app);      // 12
// 13, with the session taken out of the application state (none: no session).
void network_exchange(state::AppState& app, services::NetRaceSession* session, TickContext& ctx);
// 14's end, with a human car and a track world.
void smack_ram_hook(state::AppState& app, TickContext& ctx);

void player_input(state::AppState& app, TickContext& ctx);             // 15
void step_opponents(state::AppState& app, TickContext& ctx);           // 16
void police_step(state::AppState& app, TickContext& ctx);              // 17
void traffic_step(state::AppState& app, TickContext& ctx);             // 18
void seat_cars_and_player(state::AppState& app, TickContext& ctx);     // 19
void checkpoints(state::AppState& app, TickContext& ctx);              // 20
void collision_pass(state::AppState& app, TickContext& ctx);           // 21
void cop_traffic_contacts(state::AppState& app, TickContext& ctx);     // 22
void smackable_contacts(state::AppState& app, TickContext& ctx);       // 23
void contact_effects(state::AppState& app, TickContext& ctx);          // 24
void car_resets(state::AppState& app, TickContext& ctx);               // 25
void race_order_step(state::AppState& app, TickContext& ctx);          // 26
void laps_and_finish(state::AppState& app, TickContext& ctx);          // 27

void police_traffic_movement(state::AppState& app, TickContext& ctx);  // 29
void skid_marks(state::AppState& app, TickContext& ctx);               // 30
// ---- police and traffic movement ----
// 30's end, after the skid marks: the awake smackables' orientations.
void smackable_orientations(state::AppState& app);
// The remote-car trace line of a car whose state phase 29 put on its body.
void trace_remote_car(state::AppState& app, std::uint64_t tick, std::uint64_t car,
                      const kvq_physics::vehicle::Vehicle& body, const services::NetRaceSession& session);
// ---- end of the police and traffic movement block ----
// 31, in this order: camera target and history, the network state dump,
// then on odd ticks the listener camera and the race audio tick.
void camera_target(state::AppState& app, TickContext& ctx);
void network_dump(state::AppState& app, TickContext& ctx);
void listener_camera(state::AppState& app, TickContext& ctx);

// ---- the opening and closing phases' helpers ----
// Graphics.SpecialFX's choice (none: 3, above 3: 3) and its level 0, 100, 200, 256.
std::uint32_t special_fx_choice(const services::FrontEnd& fe);
std::uint32_t special_fx_level(std::uint32_t choice);
// The racers in seat order for the race audio (storage of `out` reused).
void seat_ordered_racers(state::AppState& app, std::vector<SeatedCar>& out);
// 31 whole: the camera target, the dump, on odd ticks the listener camera
// and the race audio (the eye record put back after it), the replay stop.
void end_of_tick(state::AppState& app, TickContext& ctx);
// ---- end of the helpers block ----

}  // namespace open_driftmoor::app::simulate
