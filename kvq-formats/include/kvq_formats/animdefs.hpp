#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A track's animation definitions (animdefs.txt): the animated objects with
// their moving pieces, and the sounds of named audio groups. Read leniently.
namespace kvq_formats::animdefs {

struct AnimPiece {
  // The most recent "speed" read anywhere before the piece closed.
  float speed = 0.0f;
  std::optional<std::string> quatgroup;
  std::optional<std::string> vertgroup;
  std::optional<std::string> basegroup;
  float playbackrate = 1.0f;
  bool loop = false;
  bool landflat = false;
  bool directed = false;

  friend bool operator==(const AnimPiece&, const AnimPiece&) = default;
};

struct AnimDef {
  std::string tag;
  std::string collidetype;
  std::string audiotype;
  std::vector<AnimPiece> pieces;
  std::vector<float> speeds;
  // Pieces closed while each speed was the animation's latest.
  std::vector<std::uint64_t> pieces_per_speed;
  std::optional<std::uint32_t> tickspervertframe = 8;
  float mass = 0.0f;
  float radius = 0.5f;
  float velocityfactor = 0.0f;
  std::int32_t frametickoffset = 0;
  bool triggerable = false;
  bool dynamiclight = false;
  bool drivethrough = false;

  friend bool operator==(const AnimDef&, const AnimDef&) = default;
};

struct AnimSound {
  std::string audio_tag;
  float range = 0.0f;
  float fadein = 0.0f;
  std::uint16_t patchid = 0;
  std::uint16_t trigger = 0;
  std::uint16_t fadeout = 0;
  std::uint16_t minrepeat = 0;
  std::uint16_t randomrepeat = 0;
  std::uint16_t volume = 0;

  friend bool operator==(const AnimSound&, const AnimSound&) = default;
};

struct AnimDefs {
  std::vector<AnimDef> anims;
  std::vector<AnimSound> sounds;

  friend bool operator==(const AnimDefs&, const AnimDefs&) = default;
};

// Never fails: lines it cannot use are skipped, unreadable numbers take their
// fallbacks and blocks left open at the end are dropped. The text is UTF-8.
AnimDefs parse_animdefs(std::string_view text);

}  // namespace kvq_formats::animdefs
