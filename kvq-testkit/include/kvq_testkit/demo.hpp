#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "kvq_testkit/fsh.hpp"
#include "kvq_testkit/loc.hpp"

// A small synthetic data tree the program starts on: track "alps" with its
// race slices (SimD, SimT: a closed loop), one car "abc" with its catalogue
// entry, the catalogues (an era finale per era, a cup and a club series, and
// two factory missions among them), fe.txt, kvq5.ini and the record word orders of the
// .sim and kvq5.prt records in field-maps.ini.
namespace kvq_testkit::demo {

inline constexpr const char* kDemoTrack = "alps";
// The same track at night: its road's render material marks it lit, its
// sky is dark; its own catalogue entry (id 2) beside the first.
inline constexpr const char* kDemoNightTrack = "alpsnight";
inline constexpr const char* kDemoCar = "abc";
// Catalogue names are a three-character model code, a space and the model:
// the car lists show the code and the rest, leaving the fourth character out.
inline constexpr const char* kDemoCarName = "'99 Demo Coupe";
// The levels an unattended race of the tests chooses through KVQ_ENH: the
// defaults without MSAA, anisotropic filtering, sun shadows (with moonlight
// and the car's shadow on dark roads), bright sun, water, particles in HDR,
// fog and sky, street-lamp light and lamp shadows, rain and near reflections.
// Each alone adds seconds to a still on the software rasteriser; with the
// sun shadows and the rest together the one scene shader they make holds the
// first frame for most of a minute (its pipelines and draw-time compiles) and
// takes several gigabytes.
inline constexpr const char* kSoftwareRasteriserLevels =
    "all,E1=0,E2=0,E9=0,E11=0,E17=0,E18=0,E19=0,E23=0,E26=0,E47=0,E49=0,E50=0,E51=0";
// The front-end banks' slots (fesfx.bnk and lilfesfx.bnk).
inline constexpr unsigned kDemoFeSoundSlots = 13;
inline constexpr unsigned kDemoCarId = 12;
// Opponent cars with catalogue ids 13, 14 and 15; packages.ini, four drivers
// in two skill groups, the track's junction weights and racing lines.
inline constexpr const char* kDemoOpponents[] = {"opa", "opb", "opc"};

// Traffic cars with ids 30 and 31 (short names "tfa" and "TBus"), listed in
// both tracks' records, and a cop car with id 40 (short name "siren"),
// listed in the day track's record only; the day track's .cop file with two
// spawn points, scripts.bin, and fe.txt's police on, with the cop as car 1
// for the fe.txt audit: the day track's races have police (from the menus,
// or from the command line under KVQ_PA_FE0).
inline constexpr const char* kDemoTraffic[] = {"tfa", "tfb"};
inline constexpr const char* kDemoCop = "cpa";
inline constexpr unsigned kDemoTrafficIds[] = {30, 31};
inline constexpr unsigned kDemoCopId = 40;

// The dealer's second car (id 16, folder "rdr"): shown in the showroom and
// sold there, out of the quick race's list and the opponent draw.
inline constexpr const char* kDemoDealerCar = "rdr";
inline constexpr unsigned kDemoDealerCarId = 16;
inline constexpr const char* kDemoDealerCarName = "'99 Demo Roadster";

// The career's tournaments: the Classic demo cup (id 0, one event) and a
// Classic club series (id 5, two events, $500 entry); their name and
// description texts (cup, cup's description, series, series' description)
// from kDemoCupText on, the two tracks' names from kDemoTrackText on.
inline constexpr unsigned kDemoClubSeriesId = 5;
inline constexpr unsigned kDemoCupText = 2700;
inline constexpr unsigned kDemoTrackText = 2710;
// The day track's name as the menus show it.
inline constexpr const char* kDemoTrackTitle = "Alps circuit";
// The two factory missions' texts, each followed by its title.
inline constexpr unsigned kDemoMissionText = 2720;

// Writes the tree below `root` (folders created as needed).
void write_demo_data(const std::filesystem::path& root);

// The race's sounds in the tree's Sounds and Music folders (part of
// write_demo_data): the car's engine set with its horns, the other cars'
// engine banks, the effects bank (tyres, collisions, siren), the track's
// ambience bank and one song. Sawtooth tones, the car's engine the loudest.
void write_demo_sounds(const std::filesystem::path& root);

// The tracks' skies (part of write_demo_data): level 0's plain clear colour,
// two cloud layers, a horizon of hills and key frames of rain 0.6 with
// lightning (channel 6 at 0.7); the night track's darker.
void write_demo_sky(const std::filesystem::path& root);
// The day track's sky settings rewritten with its sun straight overhead (no
// ground offset): the track then takes its sun from its own data, if any.
void write_demo_sky_without_sun(const std::filesystem::path& root);

// The front end's room models in FEData/Models (part of write_demo_data):
// the garage round its turntable and the dealer's three stands (dealer2a,
// dealer2b, dealer2c), flat-coloured faces each seen from the room's side.
void write_demo_room_models(const std::filesystem::path& root);

// The effect images of the tree's common.fsh (shadow, skid marks, glints,
// flares, headlight pool, splash, sun) and the particle images of
// particle.fsh (smoke, dirt, spark), each shaped as its draw uses it.
fsh::ShpiFilePlan common_effect_images();
fsh::ShpiFilePlan particle_effect_images();

// The front end's data (part of write_demo_data): a small menu of the
// demo's own (main menu, players, quick race, career with its garage and
// shops, options, network room, replays, records) and the bottom bar, the
// control templates that draw their texts, the fonts, loadscrn.fsh,
// ovalhilt.fsh and checkbox.fsh.
void write_demo_front_end(const std::filesystem::path& root);
// The names of the layouts write_demo_front_end writes.
std::vector<std::string> demo_fe_layout_names();
// The front end's string table, which every start reads.
LocContents demo_fe_strings();

}  // namespace kvq_testkit::demo
