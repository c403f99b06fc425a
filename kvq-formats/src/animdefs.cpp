/*
 * Turns a line-based text of "SECTION:" headings and brace blocks of key=value lines into an
 * AnimDefs. parse_animdefs cuts the text into trimmed lines and feeds them to a Parser, which
 * keeps one optional per kind of open block. A heading only names the next block, '{' opens it,
 * key lines fill one open block, and '}' files or drops it. Nothing here reports an error:
 * unreadable numbers become defaults and unknown keys are skipped.
 */
#include "kvq_formats/animdefs.hpp"

#include <limits>

#include "kvq_formats/text.hpp"

namespace kvq_formats::animdefs {
namespace {

using text::ascii_lower;
using text::read_float_word;
using text::read_u32_word;
using text::strip_white_space;

enum class Block { Anim, Piece, Audio, Sound, Other };

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view strip_trailing_semicolons(std::string_view s) {
  while (s.ends_with(';')) s.remove_suffix(1);
  return s;
}

Block block_named(std::string_view name) {
  const std::string upper = ascii_upper(name);
  if (upper == "ANIM") return Block::Anim;
  if (upper == "PIECE") return Block::Piece;
  if (upper == "AUDIO") return Block::Audio;
  if (upper == "SOUND") return Block::Sound;
  return Block::Other;
}

float float_or(std::string_view v, float fallback) {
  return read_float_word(v).value_or(fallback);
}

// An out-of-range number becomes 0 and is neither clamped nor wrapped: 70000 gives 0.
std::uint16_t u16_or_zero(std::string_view v) {
  const auto n = read_u32_word(v);
  if (!n || *n > std::numeric_limits<std::uint16_t>::max()) return 0;
  return static_cast<std::uint16_t>(*n);
}

std::optional<std::int32_t> read_i32(std::string_view v) {
  bool negative = false;
  if (v.starts_with('-')) {
    negative = true;
    v.remove_prefix(1);
    // The sign is taken off here, so "-+5" has to be refused before read_u32_word sees "+5".
    if (v.starts_with('+')) return std::nullopt;
  }
  const auto magnitude = read_u32_word(v);
  if (!magnitude) return std::nullopt;
  // Widened to 64 bits so that -2147483648 gets through while 4294967295 is refused instead of
  // wrapping to -1.
  const std::int64_t value =
      negative ? -static_cast<std::int64_t>(*magnitude) : static_cast<std::int64_t>(*magnitude);
  if (value < std::numeric_limits<std::int32_t>::min() ||
      value > std::numeric_limits<std::int32_t>::max()) {
    return std::nullopt;
  }
  return static_cast<std::int32_t>(value);
}

// Anything but exactly "0" counts as true, an empty value or "false" included.
bool flag(std::string_view v) { return v != "0"; }

struct Parser {
  AnimDefs out;
  // Set by a heading and kept across key lines until the next '{' uses it up.
  std::optional<Block> pending;
  std::optional<AnimDef> anim;
  std::optional<AnimPiece> piece;
  std::optional<std::string> audio_tag;  // set while an audio block is open
  std::optional<AnimSound> sound;
  // Last speed read. It is not reset when an animation opens, so a piece ahead of the first speed
  // line takes the earlier value.
  float running_speed = 0.0f;

  // Needs a non-empty line, since it reads front(). Text after a brace on the same line is
  // ignored.
  void line(std::string_view l) {
    if (l.starts_with("SECTION:")) {
      pending = block_named(strip_white_space(l.substr(8)));
    } else if (l.front() == '{') {
      open();
    } else if (l.front() == '}') {
      close();
    } else {
      key_line(l);
    }
  }

  void open() {
    if (!pending) return;
    switch (*pending) {
      case Block::Anim: anim.emplace(); break;
      case Block::Piece: piece.emplace(); break;
      case Block::Audio: audio_tag.emplace(); break;
      case Block::Sound: sound.emplace(); break;
      case Block::Other: break;
    }
    pending.reset();
  }

  // One '}' closes one level, tried in the order piece, animation, sound, audio.
  void close() {
    if (piece) {
      AnimPiece p = std::move(*piece);
      piece.reset();
      if (anim) {
        p.speed = running_speed;
        anim->pieces.push_back(std::move(p));
        // Index of the latest speed, or 0 before any. With speeds {10, 20} a piece gives k = 1,
        // and the count list grows to two items, leaving 0 for a speed without pieces.
        const std::size_t k = anim->speeds.empty() ? 0 : anim->speeds.size() - 1;
        if (anim->pieces_per_speed.size() < k + 1) anim->pieces_per_speed.resize(k + 1, 0);
        ++anim->pieces_per_speed[k];
        return;
      }
      // A piece outside an animation is dropped and the brace goes on to
      // close a sound or an audio block.
    } else if (anim) {
      AnimDef a = std::move(*anim);
      anim.reset();
      if (!a.tag.empty()) {
        out.anims.push_back(std::move(a));
        return;
      }
    }
    if (!sound) {
      audio_tag.reset();
      return;
    }
    // A sound is kept only if its audio block already has a tag. The tag is copied because further
    // sounds in the block need it too.
    if (audio_tag && !audio_tag->empty()) {
      sound->audio_tag = *audio_tag;
      out.sounds.push_back(std::move(*sound));
    }
    sound.reset();
  }

  void key_line(std::string_view l) {
    l = strip_trailing_semicolons(l);
    const auto eq = l.find('=');
    if (eq == std::string_view::npos) return;
    const std::string key = ascii_lower(strip_white_space(l.substr(0, eq)));
    // Trimming on both sides of the semicolon strip handles "x = 5 ; ;": the first strip leaves "5
    // ;", and this one leaves "5".
    const std::string_view value =
        strip_white_space(strip_trailing_semicolons(strip_white_space(l.substr(eq + 1))));
    // Sounds sit inside audio blocks, so the sound has to be asked first or its keys would be lost
    // to the audio branch.
    if (sound) {
      sound_key(key, value);
    } else if (audio_tag) {
      if (key == "tag") *audio_tag = std::string(value);
    } else if (piece) {
      piece_key(key, value);
    } else if (anim) {
      anim_key(key, value);
    }
  }

  void sound_key(const std::string& key, std::string_view v) {
    AnimSound& s = *sound;
    if (key == "range") s.range = float_or(v, 0.0f);
    else if (key == "fadein") s.fadein = float_or(v, 0.0f);
    else if (key == "volume") s.volume = u16_or_zero(v);
    else if (key == "patchid") s.patchid = u16_or_zero(v);
    else if (key == "trigger") s.trigger = u16_or_zero(v);
    else if (key == "fadeout") s.fadeout = u16_or_zero(v);
    else if (key == "minrepeat") s.minrepeat = u16_or_zero(v);
    else if (key == "randomrepeat") s.randomrepeat = u16_or_zero(v);
  }

  void piece_key(const std::string& key, std::string_view v) {
    AnimPiece& p = *piece;
    if (key == "properties") {
      // The whole value is compared with one word. Flags are only ever set, so several
      // "properties" lines add up.
      const std::string upper = ascii_upper(v);
      if (upper == "LOOP") p.loop = true;
      else if (upper == "LANDFLAT") p.landflat = true;
      else if (upper == "DIRECTED") p.directed = true;
    } else if (key == "playbackrate") {
      p.playbackrate = float_or(v, 1.0f);
    } else if (key == "quatgroup") {
      p.quatgroup = std::string(v);
    } else if (key == "vertgroup") {
      p.vertgroup = std::string(v);
    } else if (key == "basegroup") {
      p.basegroup = std::string(v);
    }
  }

  void anim_key(const std::string& key, std::string_view v) {
    AnimDef& a = *anim;
    if (key == "tag") {
      a.tag = std::string(v);
    } else if (key == "mass") {
      a.mass = float_or(v, 0.0f);
    } else if (key == "speed") {
      running_speed = float_or(v, 0.0f);
      // Each speed line starts a new group; the pieces closed after it are counted under it by
      // close().
      a.speeds.push_back(running_speed);
    } else if (key == "radius") {
      a.radius = float_or(v, 0.0f);
    } else if (key == "audiotype") {
      a.audiotype = std::string(v);
    } else if (key == "collidetype") {
      a.collidetype = std::string(v);
    } else if (key == "triggerable") {
      a.triggerable = flag(v);
    } else if (key == "dynamiclight") {
      a.dynamiclight = flag(v);
    } else if (key == "drivethru" || key == "drivethrough") {
      a.drivethrough = flag(v);
    } else if (key == "velocityfactor") {
      const auto f = read_float_word(v);
      // The product is taken in double and rounded once, so 1500 gives 1.5.
      a.velocityfactor = f ? static_cast<float>(static_cast<double>(*f) * 0.001) : 0.0f;
    } else if (key == "frametickoffset") {
      a.frametickoffset = read_i32(v).value_or(0);
    } else if (key == "tickspervertframe") {
      a.tickspervertframe = read_u32_word(v);
    }
  }
};

}  // namespace

AnimDefs parse_animdefs(std::string_view text) {
  Parser p;
  std::size_t start = 0;
  while (start <= text.size()) {
    const auto lf = text.find('\n', start);
    const std::size_t end = lf == std::string_view::npos ? text.size() : lf;
    std::string_view l = text.substr(start, end - start);
    if (lf != std::string_view::npos && l.ends_with('\r')) l.remove_suffix(1);
    // Cut before trimming, so that a line holding only a comment ends up empty and is skipped.
    if (const auto comment = l.find("//"); comment != std::string_view::npos) {
      l = l.substr(0, comment);
    }
    l = strip_white_space(l);
    if (!l.empty()) p.line(l);
    if (lf == std::string_view::npos) break;
    start = lf + 1;
  }
  // A member is not moved implicitly on return, hence the std::move. Blocks still open at the end
  // of the text are dropped.
  return std::move(p.out);
}

}  // namespace kvq_formats::animdefs
