/*
 * Runs background music as a small state machine that music_tick advances. The play, switch, fade
 * and playlist calls mostly record a target and send a fade; a later tick sees the old stream
 * reach silence, drops it and starts the next song. Positions go through two levels: current
 * indexes order, and order holds indexes into songs, with order_len marking the part that playback
 * cycles through. A new stream starts at volume 0 and is faded in by the tick once samples are
 * queued. Released decoder threads wait in retired until a tick joins them, so music_tick has to
 * be called regularly.
 */
#include "kvq_audio/music/player.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_base/log.hpp"
#include "kvq_formats/level_files.hpp"
#include "kvq_formats/text.hpp"

KVQ_LOG_TARGET("kvq_audio::music::player");

namespace kvq_audio::music::player {

namespace rc = kvq_audio::mixer::rt_cmd;
namespace text = kvq_formats::text;

namespace {

constexpr std::int32_t kSwitchFadeMs = 500;

// Magnitude of a signed draw. The value is widened to 64 bits first because the negation of
// -2147483648 does not fit in 32 bits.
std::uint32_t draw(RandomSource& random) {
  const std::int64_t v = random.next();
  return static_cast<std::uint32_t>(v < 0 ? -v : v);
}

std::int32_t clamp_level(std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, 0, kMaxLevel)); }

// Takes 64-bit values so that callers can pass uint32 times and unclamped products; both are
// brought into range here, not at the call sites.
void send_fade(AudioOutput& out, rc::SoundTicket ticket, std::int64_t ms, std::int64_t target) {
  const auto time = static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 0, std::numeric_limits<std::int32_t>::max()));
  rc::audio_send_command(*out.handle, rc::FadeStream{ticket, time, clamp_level(target)});
}

void send_volume(AudioOutput& out, rc::SoundTicket ticket, std::int64_t level) {
  rc::audio_send_command(*out.handle, rc::SetStreamVolume{ticket, clamp_level(level)});
}

// What the mixer's snapshot says of a stream (the lock is dropped on return,
// before anything is sent).
struct Listed {
  bool applied = false;  // no logged command of the ticket waits
  std::optional<float> volume;
};
// An empty volume means that the snapshot does not list the stream. Together with applied it tells
// a start that is still waiting from a stream the mixer does not have, which music_tick relies on.
Listed listed_stream(AudioOutput& out, rc::SoundTicket ticket) {
  const rc::TicketState t = rc::audio_ticket_state(*out.handle, ticket);
  Listed l;
  l.applied = t.pending == rc::kPendingNone;
  for (const auto& s : t.state.streams) {
    if (s.ticket == ticket) l.volume = s.volume;
  }
  return l;
}

// Hands the decoder over without joining its thread, so the caller does not wait for it;
// reap_decoders joins it on a later tick.
void release_stream(MusicPlayer& p) {
  if (!p.stream) return;
  p.retired.push_back(stream::release_music_stream(std::move(*p.stream)));
  p.stream.reset();
}

// The stop has to come first, as the ticket is gone once the stream is released.
void stop_and_release(MusicPlayer& p, AudioOutput& out) {
  if (!p.stream) return;
  rc::audio_stop(*out.handle, p.stream->ticket);
  release_stream(p);
}

void reap_decoders(MusicPlayer& p) {
  if (p.retired.empty()) return;
  std::erase_if(p.retired, [](stream::MusicDecoder& d) { return d.join_if_done(); });
}

bool audible(const MusicPlayer& p) { return music_audible(p.music_level, p.music_scale); }

// Maps a position through order to a song and gives its start volume, or nothing when either index
// is out of range.
std::optional<std::uint8_t> volume_at(const MusicPlayer& p, std::size_t position) {
  if (position >= p.order.size() || p.order[position] >= p.songs.size()) return std::nullopt;
  return song_volume(p.songs[p.order[position]], p.music_level, p.music_scale);
}

// `again`: the song that just ended starts over by itself (a playlist of one
// song): a short menu loop would otherwise log its line at every restart.
void music_start_song(MusicPlayer& p, AudioOutput& out, bool again = false) {
  p.state = MusicState{};
  if (p.current >= p.order.size()) return;
  const std::size_t song = p.order[p.current];
  if (song >= p.songs.size()) return;
  const std::uint8_t v = song_volume(p.songs[song], p.music_level, p.music_scale);
  // The previous stream goes before the new one is opened, so if opening fails the player is left
  // with no stream at all.
  stop_and_release(p, out);
  p.starting = false;
  // Starts silent: the decoder has queued nothing yet. music_tick fades it up to start_level, set
  // below.
  auto s = stream::spawn_music_decoder(out, p.music_dir, song, 0.0f);
  if (!s) {
    KVQ_WARN("music stream failed", field("index", song), field("error", s.error().full_message()));
    return;
  }
  if (again) {
    KVQ_DEBUG("music", field("index", song), field("again", true));
  } else {
    auto [title, artist] = split_song_title(p.songs[song]);
    KVQ_INFO("music", field("title", title), field("artist", artist), field("index", song),
             field("volume", static_cast<float>(v) / 127.0f));
  }
  p.stream.emplace(std::move(*s));
  p.starting = true;
  p.start_level = v;
}

// Picks a position for a list of at least one song. While active, the offset of 1 to n-1 steps
// past current: with n = 5, current = 3 and g = 6 the sum is 4 + 2 = 6, so position 1. One song
// returns early because n - 1 would be a zero divisor.
std::size_t choose_first(MusicPlayer& p, RandomSource& random) {
  const std::size_t n = p.order_len;
  if (n == 1) return 0;
  const std::uint32_t g = draw(random);
  return ((p.active ? p.current + 1 : 0) + g % (n - 1)) % n;
}

// Starts the target at once when nothing is playing or pending. Otherwise it parks the target in
// the Switching state, and music_tick starts it when the old stream is silent. A second call
// before that just replaces the target.
void transition(MusicPlayer& p, AudioOutput& out, std::size_t target) {
  if (p.state.kind == MusicStateKind::Steady && !p.starting && !p.active) {
    p.current = target;
    p.active = true;
    p.fade_ms = 0;
    music_start_song(p, out);
  } else {
    // A fade already under way is left to run out, and a stream that is still starting is at
    // volume 0, so neither needs a new fade.
    if (p.state.kind == MusicStateKind::Steady && !p.starting) {
      if (p.stream) send_fade(out, p.stream->ticket, kSwitchFadeMs, 0);
      p.fade_ms = kSwitchFadeMs;
    }
    // music_tick looks at starting before state; left set, it would fade the old song in instead
    // of switching.
    p.starting = false;
    p.current = target;
    p.active = true;
    p.state = MusicState{MusicStateKind::Switching, target};
  }
  p.music_on = true;
}

void set_shuffle(MusicPlayer& p) { p.shuffle = p.shuffle_override || p.random_setting; }

// Writes the matches over the front of order and counts them in order_len. Entries behind that
// count are stale but stay allocated, and no match leaves order_len at 0.
void select_playlist(MusicPlayer& p, std::string_view pattern) {
  p.order_len = 0;
  for (std::size_t i = 0; i < p.songs.size() && p.order_len < kMaxSelectedSongs; ++i) {
    if (!song_name_matches(p.songs[i], pattern)) continue;
    if (p.order_len < p.order.size()) {
      p.order[p.order_len] = i;
    } else {
      p.order.push_back(i);
    }
    ++p.order_len;
  }
}

void store_order(MusicPlayer& p, std::size_t position, std::size_t song) {
  if (p.order.size() <= position) p.order.resize(position + 1, 0);
  p.order[position] = song;
}

// Lowercases, then splits UTF-8 into code points, so that matching ignores case and "?" stands for
// one character instead of one byte.
std::vector<char32_t> code_points(std::string_view s) {
  const std::string lower = text::unicode_lower(s);
  std::vector<char32_t> out;
  out.reserve(lower.size());
  for (std::size_t pos = 0; pos < lower.size();) {
    const auto cp = text::next_code_point(lower, pos);
    out.push_back(cp.value);
    pos += cp.length;
  }
  return out;
}

std::uint64_t wall_ms() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(since).count();
  return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
}

}  // namespace

// Mixes two clocks, since a steady clock may restart near the same count after a reboot; the shift
// moves the wall time's changing bits higher up.
MusicRandom::MusicRandom()
    : state_(static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
             (wall_ms() << 20)) {}

std::uint32_t MusicRandom::next_value() noexcept {
  // splitmix64
  std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return static_cast<std::uint32_t>((z ^ (z >> 31)) >> 32);
}

// The unsigned sum may wrap, and the cast can give a negative number; draw takes the magnitude.
std::int32_t MusicRandom::next() {
  const std::uint32_t v = next_value() + static_cast<std::uint32_t>(wall_ms());
  return static_cast<std::int32_t>(v);
}

// A scale of 128 is unity: level 100 at scale 64 gives 6400 >> 7 = 50. The product is 64-bit
// because scale may use its full 32 bits, and the result is capped at kMaxLevel.
std::uint8_t effective_level(std::uint8_t level, std::uint32_t scale) noexcept {
  const std::uint64_t v = (std::uint64_t{level} * std::uint64_t{scale}) >> 7;
  return static_cast<std::uint8_t>(std::min<std::uint64_t>(v, kMaxLevel));
}

// Same threshold as effective_level reaching 1: level 1 at scale 127 gives 127 and counts as
// silent, at scale 128 it is audible. Keep the two in step.
bool music_audible(std::uint8_t level, std::uint32_t scale) noexcept {
  return std::uint64_t{level} * std::uint64_t{scale} >= 128;
}

// Songs whose names start with win, lose or vic, in either case, ignore the scale and use the
// plain level.
std::uint8_t song_volume(std::string_view name, std::uint8_t level, std::uint32_t scale) {
  const std::string lower = text::unicode_lower(name);
  const std::string_view l(lower);
  if (l.starts_with("win") || l.starts_with("lose") || l.starts_with("vic")) {
    return std::min<std::uint8_t>(level, kMaxLevel);
  }
  return effective_level(level, scale);
}

// Whole-name wildcard match: "*" takes any run, "?" one character. On a mismatch the last star
// swallows one more character and matching resumes after it. For "abcb" against "*b", the first b
// matches but leaves "cb" over, so the star grows to "abc" and the last b ends the match.
bool song_name_matches(std::string_view name, std::string_view pattern) {
  const auto s = code_points(name);
  const auto p = code_points(pattern);
  // One remembered star: a later star makes backtracking to an earlier one
  // pointless, so this gives the exhaustive search's answer in linear steps.
  std::size_t si = 0, pi = 0;
  std::optional<std::size_t> star;
  std::size_t star_s = 0;
  while (si < s.size()) {
    // The star test comes before the literal one, so a "*" in the pattern stays a wildcard even
    // where the name has a "*" too.
    if (pi < p.size() && p[pi] == U'*') {
      star = pi++;
      star_s = si;
    } else if (pi < p.size() && (p[pi] == U'?' || p[pi] == s[si])) {
      ++pi;
      ++si;
    } else if (star) {
      pi = *star + 1;
      si = ++star_s;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi] == U'*') ++pi;
  // Trailing stars may match nothing; other leftover pattern characters mean the name was too
  // short.
  return pi == p.size();
}

// Splits at the first two dashes and drops what precedes the first: "x-T-A-B" gives title "T" and
// artist "A-B". With one dash the artist is empty; with none the whole name is the title.
std::pair<std::string, std::string> split_song_title(std::string_view name) {
  const auto first = name.find('-');
  if (first == std::string_view::npos) return {std::string(text::strip_white_space(name)), {}};
  const auto second = name.find('-', first + 1);
  if (second == std::string_view::npos) {
    return {std::string(text::strip_white_space(name.substr(first + 1))), {}};
  }
  return {std::string(text::strip_white_space(name.substr(first + 1, second - first - 1))),
          std::string(text::strip_white_space(name.substr(second + 1)))};
}

// Keeps the archive's order, because a song's index here is the same index that
// spawn_music_decoder looks up.
std::expected<std::vector<std::string>, kvq_base::Error> list_music_songs(const std::filesystem::path& music_dir) {
  auto archive = stream::open_music_archive(music_dir);
  if (!archive) return std::unexpected(archive.error());
  std::vector<std::string> names;
  names.reserve(archive->entries.size());
  for (auto& e : archive->entries) names.push_back(std::move(e.name));
  return names;
}

std::expected<std::vector<std::uint32_t>, kvq_base::Error> music_song_lengths(const std::filesystem::path& music_dir) {
  auto archive = stream::open_music_archive(music_dir);
  if (!archive) return std::unexpected(archive.error());
  std::vector<std::uint32_t> lengths;
  lengths.reserve(archive->entries.size());
  for (const auto& e : archive->entries) {
    // Estimated from the entry's size alone, without decoding: 348000 bytes give 10000. The
    // product needs 64 bits, while the quotient fits in 32.
    lengths.push_back(static_cast<std::uint32_t>(std::uint64_t{e.size} * 10 / 348));
  }
  return lengths;
}

std::expected<MusicPlayer, kvq_base::Error> open_music_player(const std::filesystem::path& music_dir,
                                                              const std::filesystem::path& sounds_dir,
                                                              const AudioSettings& settings, bool replay_active) {
  auto songs = list_music_songs(music_dir);
  if (!songs) return std::unexpected(songs.error());
  MusicPlayer p;
  p.music_dir = music_dir;
  p.songs = std::move(*songs);
  for (std::uint64_t s : settings.playlist) {
    // Playlist numbers beyond the archive's songs are dropped, so later code can index songs with
    // the rest.
    if (s < p.songs.size()) p.playlist.push_back(static_cast<std::size_t>(s));
  }
  p.music_scale = kvq_formats::level_files::read_spl_levels(sounds_dir, replay_active).levels[0];
  p.random_setting = settings.random;
  p.music_level = settings.music;
  return p;
}

void music_play_all(MusicPlayer& p, AudioOutput& out, RandomSource& random) {
  const std::size_t n = p.playlist.size();
  if (p.order.size() < n) p.order.resize(n, 0);
  std::copy(p.playlist.begin(), p.playlist.end(), p.order.begin());
  // The order is stored even when the music is inaudible, so that music_set_level can start from
  // it once the level rises.
  p.order_len = n;
  if (n == 0 || !audible(p)) return;
  set_shuffle(p);
  transition(p, out, choose_first(p, random));
}

// Starts from the order already in place. Returns false, leaving the current playback alone, when
// that order is empty or the volume is nil.
bool music_play(MusicPlayer& p, AudioOutput& out, RandomSource& random) {
  const std::size_t n = p.order_len;
  if (n == 0 || !audible(p)) {
    KVQ_INFO("MusicPlay(NULL, 0): no playlist or no volume, nothing plays", field("listed", n));
    return false;
  }
  set_shuffle(p);
  transition(p, out, choose_first(p, random));
  return true;
}

// Selects songs by pattern and moves to one of them. Mode 1 plays one match, then goes back to the
// previous list; mode 2 plays one match and leaves no list behind; other modes keep the whole
// selection as the new list. When nothing matches, the list stays empty and the current song plays
// on.
void music_set_playlist(MusicPlayer& p, AudioOutput& out, std::string_view pattern, std::uint8_t mode,
                        RandomSource& random) {
  // Copied before select_playlist overwrites the front of order; mode 1 restores it.
  const std::vector<std::size_t> kept(p.order.begin(), p.order.begin() + static_cast<std::ptrdiff_t>(p.order_len));
  select_playlist(p, pattern);
  // Second try behind a prefix: "menu*" becomes "*-menu*", the dash being where split_song_title
  // begins a title.
  if (p.order_len == 0 && pattern.size() <= 60) select_playlist(p, "*-" + std::string(pattern));
  const std::size_t n = p.order_len;
  if (n == 0 || !audible(p)) return;
  set_shuffle(p);
  std::size_t target = 0;
  if (mode == 1) {
    // taken must be read before the copy back overwrites the selection. It then sits just past
    // order_len, outside the cycle: with kept songs 3 and 5 and a pick of 9, order is 3, 5, 9 with
    // length 2 and target 2. When 9 ends, unshuffled play goes to (2 + 1) % 2 = 1, song 5.
    const std::size_t taken = p.order[draw(random) % n];
    std::copy(kept.begin(), kept.end(), p.order.begin());
    store_order(p, kept.size(), taken);
    p.order_len = kept.size();
    target = kept.size();
  } else if (mode == 2) {
    p.order[0] = p.order[draw(random) % n];
    // With length 0, music_tick finds nothing to follow when this song ends.
    p.order_len = 0;
    target = 0;
  } else {
    target = n == 1 ? 0 : draw(random) % n;
  }
  transition(p, out, target);
}

// Cuts the stream at once. music_fade has already cleared active, so a stop during its fade
// returns here and the fade runs out.
void music_stop(MusicPlayer& p, AudioOutput& out) {
  if (!p.active) return;
  p.state = MusicState{};
  p.starting = false;
  p.active = false;
  p.fade_ms = 0;
  stop_and_release(p, out);
}

// Fades to silence, after which music_tick releases the stream. Called during a switch, it drops
// the pending target and lets the fade already sent finish.
void music_fade(MusicPlayer& p, AudioOutput& out, std::uint32_t ms) {
  if (ms == 0) {
    music_stop(p, out);
    return;
  }
  if (!p.active) return;
  if (p.state.kind == MusicStateKind::Steady && !p.starting) {
    if (p.stream) send_fade(out, p.stream->ticket, ms, 0);
    p.fade_ms = ms;
  }
  p.starting = false;
  p.active = false;
  p.state = MusicState{MusicStateKind::FadingOut, 0};
}

void music_set_level(MusicPlayer& p, AudioOutput& out, std::uint8_t level, RandomSource& random) {
  const std::uint8_t old = p.music_level;
  p.music_level = level;
  // The stream is still silent at this point, so the fade-in target is changed rather than its
  // volume.
  if (old != level && p.starting) {
    if (auto v = volume_at(p, p.current)) p.start_level = *v;
  }
  const std::uint8_t old_eff = effective_level(old, p.music_scale);
  const std::uint8_t new_eff = effective_level(level, p.music_scale);
  if (old_eff == new_eff) return;
  if (new_eff == 0) {
    if (p.active) music_stop(p, out);
    return;
  }
  if (p.stream) {
    const Listed l = listed_stream(out, p.stream->ticket);
    // A fade to 0 may be running, and a plain volume change would break it. The time left is
    // worked out from the current level, then the fade is sent again from the new level. With
    // old_eff 100, fade_ms 500 and cur 40, 200 ms remain; for new_eff 50 the volume becomes 50 *
    // 200 / 500 = 20 and fades out over those 200 ms.
    if (l.volume && old_eff != 0 && p.fade_ms != 0) {
      const double scaled = std::round(static_cast<double>(*l.volume) * 127.0);
      // Converting NaN or an out-of-range double to an integer is undefined, so those cases are
      // settled before the cast.
      const std::int64_t cur = std::isnan(scaled) ? 0
                               : scaled >= 2147483647.0 ? 2147483647
                               : scaled <= -2147483648.0 ? -2147483648LL
                                                         : static_cast<std::int64_t>(scaled);
      const std::int64_t remaining = cur > 0 ? cur * std::int64_t{p.fade_ms} / old_eff : 0;
      if (remaining != 0) {
        send_volume(out, p.stream->ticket, std::int64_t{new_eff} * remaining / std::int64_t{p.fade_ms});
        send_fade(out, p.stream->ticket, remaining, 0);
        return;
      }
    }
    if (!p.starting) send_volume(out, p.stream->ticket, new_eff);
  }
  // Coming back from silence, playback restarts from the stored order.
  if (old_eff == 0) music_play(p, out, random);
}

// Toggles the music: when on, it fades out and stays off; when off, a random position is queued as
// a switch, which music_tick starts. With an empty order or no volume the toggle is not flipped.
void music_switch(MusicPlayer& p, AudioOutput& out, RandomSource& random) {
  const std::size_t n = p.order_len;
  if (n == 0 || !audible(p)) return;
  if (p.state.kind == MusicStateKind::Steady && !p.starting && p.active) {
    if (p.stream) send_fade(out, p.stream->ticket, kSwitchFadeMs, 0);
    p.fade_ms = kSwitchFadeMs;
  }
  p.starting = false;
  if (p.music_on) {
    p.music_on = false;
    p.active = false;
    p.state = MusicState{MusicStateKind::FadingOut, 0};
    return;
  }
  const std::size_t position = n == 1 ? 0 : draw(random) % n;
  p.music_on = true;
  p.current = position;
  p.active = true;
  p.state = MusicState{MusicStateKind::Switching, position};
}

// Advances playback by one step: first the fade-in of a new stream, then the end of a steady song,
// then the end of a fade. Each call handles one of these, so a change may take several ticks.
void music_tick(MusicPlayer& p, AudioOutput& out, RandomSource& random) {
  reap_decoders(p);
  if (p.starting) {
    if (!p.stream) return;
    const auto& q = *p.stream->queue;
    // read is loaded before write. The other way round, the mixer could move read past the older
    // write value and the subtraction would wrap.
    const std::uint64_t read = q.read.load(std::memory_order_acquire);
    const std::uint64_t queued = q.write.load(std::memory_order_acquire) - read;
    const Listed l = listed_stream(out, p.stream->ticket);
    // The start was handled, yet the stream is not listed. With nothing read it was refused and is
    // released; otherwise it has already played out, and the steady branch takes over on the next
    // tick.
    if (l.applied && !l.volume) {
      p.starting = false;
      p.start_level = 0;
      if (read == 0) {
        // The mixer refused it (a full budget): it will never play.
        KVQ_WARN("music stream failed", field("index", p.order[p.current]),
                 field("error", "the mixer refused the stream"));
        release_stream(p);
      }
      return;
    }
    // Waits for at least one sample per channel, so the short fade is not spent on an empty queue.
    if (queued >= q.channel_count()) {
      send_fade(out, p.stream->ticket, 5, p.start_level);
      p.starting = false;
      p.start_level = 0;
    }
    return;
  }
  if (p.state.kind == MusicStateKind::Steady) {
    // finished just says that the decoder has queued its last block; the mixer may still be
    // playing it, hence the second test.
    if (!p.stream || !p.stream->queue->finished.load(std::memory_order_acquire)) return;
    if (rc::audio_is_playing(*out.handle, p.stream->ticket)) return;
    release_stream(p);
    const std::size_t n = p.order_len;
    if (n == 0) return;
    // songs.size() serves as a value that equals no song index.
    const std::size_t ended = p.current < p.order.size() ? p.order[p.current] : p.songs.size();
    if (n == 1) {
      p.current = 0;
    } else if (p.shuffle) {
      // Avoids repeating the position: with n = 4 and current = 2, the draw adds 1 to 3 and gives
      // 3, 0 or 1.
      p.current = (p.current + 1 + draw(random) % (n - 1)) % n;
    } else {
      p.current = (p.current + 1) % n;
    }
    music_start_song(p, out, p.order[p.current] == ended);
    p.music_on = true;
    return;
  }
  // Copied because the state is reset before the kind and target are used.
  const MusicState was = p.state;
  if (p.stream) {
    const Listed l = listed_stream(out, p.stream->ticket);
    // Still audible, so wait. A stream missing from the snapshot counts as silent and does not
    // hold up the switch.
    if (l.volume && *l.volume > 0.0f) return;
  }
  p.state = MusicState{};
  stop_and_release(p, out);
  if (was.kind == MusicStateKind::Switching) {
    p.fade_ms = 0;
    p.current = was.target;
    p.active = true;
    music_start_song(p, out);
  }
}

}  // namespace kvq_audio::music::player
