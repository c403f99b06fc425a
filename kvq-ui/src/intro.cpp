/*
 * Plays a MAD movie held in memory against a millisecond clock that is steered towards the audio
 * when there is some. open_movie_playback indexes the video chunks and sets up the decoder,
 * prefill_movie_frames fills the queue, and repeated calls of advance_movie_playback decode, drop
 * and hand out frames. MoviePlayback carries the state between calls: the first `queued` slots of
 * its frames hold the waiting frames sorted by time, and the slots behind them are spares.
 */
#include "kvq_ui/intro.hpp"

#include <algorithm>
#include <cstdlib>

namespace kvq_game::intro {

namespace mad = kvq_formats::mad;

namespace {

// Wrapping i32 arithmetic, done in 64 bits and cut back.
std::int32_t wrap32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

// Durations are 16.16 fixed-point milliseconds and the fraction is carried over: 66.5 ms moves
// next_pts by 66 and then 67 from a zero fraction, so rounding does not build up.
void advance_frame_clock(MoviePlayback& pb) {
  const std::uint64_t t = std::uint64_t{pb.frame_duration} + pb.pts_fraction;
  pb.pts_fraction = static_cast<std::uint32_t>(t & 0xFFFF);
  pb.next_pts = wrap32(std::int64_t{pb.next_pts} + static_cast<std::int64_t>(t >> 16));
}

void move_on(MoviePlayback& pb) {
  if (!pb.next_chunk) return;
  const std::uint64_t next = *pb.next_chunk + 1;
  if (next < pb.kinds.size()) pb.next_chunk = next;
  else pb.next_chunk.reset();
}

// Decodes the next chunk into a spare slot and moves it in after the last
// frame whose time is earlier (so ahead of any with an equal time).
void decode_and_insert(MoviePlayback& pb, DecodeFn decode) {
  // Callers make sure that a chunk is left and the queue has room, so the slot just past the queue
  // is a spare.
  MovieFrame& spare = pb.frames[pb.queued];
  decode(*pb.next_chunk, spare.pixels);
  spare.pts = pb.next_pts;
  std::size_t at = 0;
  while (at < pb.queued && pb.frames[at].pts < spare.pts) ++at;
  std::rotate(pb.frames.begin() + static_cast<std::ptrdiff_t>(at),
              pb.frames.begin() + static_cast<std::ptrdiff_t>(pb.queued),
              pb.frames.begin() + static_cast<std::ptrdiff_t>(pb.queued) + 1);
  ++pb.queued;
  advance_frame_clock(pb);
  move_on(pb);
}

}  // namespace

std::expected<MoviePlayback, std::string> open_movie_playback(std::vector<std::uint8_t> file,
                                                              const mad::MadTables& tables) {
  MoviePlayback pb;
  for (const auto& chunk : mad::walk_mad_chunks(file)) {
    if (!mad::is_video_frame(chunk)) continue;
    const char k = static_cast<char>(chunk.tag[3]);
    pb.kinds.push_back(k == 'k' ? kKeyFrame : k == 'm' ? kDeltaFrame : kEndFrame);
    pb.ranges.emplace_back(chunk.offset, chunk.offset + chunk.length);
  }
  if (pb.kinds.empty()) return std::unexpected(std::string("no MAD chunk"));
  // The first video chunk's header gives the size and frame duration used for the whole movie.
  const auto [start, end] = pb.ranges.front();
  auto header = mad::parse_mad_header(std::span(file).subspan(start, end - start));
  if (!header) return std::unexpected(std::string("bad first MAD header"));
  pb.width = header->width;
  pb.height = header->height;
  if (pb.width <= 0 || pb.height <= 0 || pb.width > kMaxMovieSide || pb.height > kMaxMovieSide)
    return std::unexpected(std::string("MAD picture size"));
  // Also refuses a picture larger than the file can hold.
  auto decoder = mad::new_mad_decoder(tables, *header, file.size());
  if (!decoder) return std::unexpected(decoder.error().message());
  pb.decoder = std::move(*decoder);
  pb.frame_duration = header->frame_duration;
  // Moved only now, as the steps above still read the local buffer. The ranges are offsets, so the
  // move leaves them valid.
  pb.file = std::move(file);
  pb.next_chunk = 0;
  return pb;
}

void decode_movie_chunk(MoviePlayback& pb, std::uint64_t chunk, std::vector<std::uint8_t>& pixels) {
  if (chunk >= pb.ranges.size()) return;
  const auto [start, end] = pb.ranges[chunk];
  const mad::MadChunk c{{}, start, static_cast<std::uint32_t>(end - start)};
  // A fault keeps the previous picture, which the conversion shows again.
  (void)mad::mad_decode_frame(pb.decoder, mad::frame_bytes(pb.file, c));
  mad::mad_frame_to_rgba(pb.decoder, pixels);
}

std::int32_t sync_movie_clock(MoviePlayback& pb, const MovieClock& clock) {
  std::int32_t video = wrap32(std::int64_t{clock.now_ms} - pb.base_ms);
  // Only a newer audio time counts, so several calls with the same clock add its error once.
  if (pb.has_audio && clock.audio_ms > pb.last_audio_ms) {
    pb.last_audio_ms = clock.audio_ms;
    // A leaky sum of the audio's lead: an eighth drains off each time, so a steady error e settles
    // near 8e. A steady lead of 10 ms gives 10, 19, 27 from zero.
    pb.drift = wrap32(std::int64_t{pb.drift} + (std::int64_t{clock.audio_ms} - video) - pb.drift / 8);
    if (pb.drift >= kDriftLimit || pb.drift <= -kDriftLimit) {
      // An eighth of the drift stands for the average error: a drift of 80 moves the base back by
      // 10, so video reads 10 ms later and catches up with the sound.
      pb.base_ms = wrap32(std::int64_t{pb.base_ms} - pb.drift / 8);
      pb.drift = 0;
      video = wrap32(std::int64_t{clock.now_ms} - pb.base_ms);
    }
  }
  return video;
}

void prefill_movie_frames(MoviePlayback& pb, DecodeFn decode) {
  while (pb.next_chunk && pb.queued < kMaxQueuedFrames) decode_and_insert(pb, decode);
}

// Takes the newest due frame and drops older ones: with times 0, 33, 66, 100 and t = 70, 66 is
// shown and 100 stays queued. Returns null when none is due; otherwise the pointer is to pb.shown,
// whose contents the next take replaces.
MovieFrame* take_due_frame(MoviePlayback& pb, std::int32_t t_ms) {
  std::size_t due = 0;
  while (due < pb.queued && pb.frames[due].pts <= t_ms) ++due;
  if (due == 0) return nullptr;
  std::swap(pb.shown, pb.frames[due - 1]);
  // The taken and dropped slots move behind the queue as spares.
  std::rotate(pb.frames.begin(), pb.frames.begin() + static_cast<std::ptrdiff_t>(due), pb.frames.end());
  pb.queued -= due;
  return &pb.shown;
}

MovieFrame* advance_movie_playback(MoviePlayback& pb, const MovieClock& clock, DecodeFn decode, SkipFn skip) {
  MovieFrame* taken = nullptr;
  for (;;) {
    switch (pb.phase) {
      case MoviePhase::Check: {
        if (!pb.next_chunk || pb.skip_requested) {
          pb.phase = MoviePhase::Drain;
          break;
        }
        const std::int32_t video = sync_movie_clock(pb, clock);
        if (pb.kinds[*pb.next_chunk] == kEndFrame) {
          ++pb.dropped_e;
          advance_frame_clock(pb);
          move_on(pb);
          if (!pb.next_chunk) {
            pb.phase = MoviePhase::Drain;
            break;
          }
        }
        if (std::int64_t{pb.next_pts} - video > kLateMs) {
          pb.phase = MoviePhase::Decode;
          break;
        }
        // Behind: on to the next key frame.
        do {
          // Delta frames build on the picture before them, so after a gap only a key frame can
          // take over. Skipped chunks still move the frame clock, which keeps the key frame's time
          // right.
          if (pb.kinds[*pb.next_chunk] == kEndFrame) ++pb.dropped_e;
          else ++pb.dropped;
          advance_frame_clock(pb);
          move_on(pb);
        } while (pb.next_chunk && pb.kinds[*pb.next_chunk] != kKeyFrame);
        // No second lateness check here, so a machine that falls behind still decodes one picture
        // per jump.
        pb.phase = pb.next_chunk ? MoviePhase::Decode : MoviePhase::Drain;
        break;
      }
      case MoviePhase::Decode:
        if (pb.queued >= kMaxQueuedFrames) {
          const std::int32_t video = sync_movie_clock(pb, clock);
          if (MovieFrame* f = take_due_frame(pb, video)) taken = f;
          // The phase stays Decode, so the next call takes up here once a frame has come due.
          if (pb.queued >= kMaxQueuedFrames) return taken;
        }
        decode_and_insert(pb, decode);
        if (skip()) pb.skip_requested = true;
        pb.phase = MoviePhase::Check;
        break;
      case MoviePhase::Drain: {
        const std::int32_t video = sync_movie_clock(pb, clock);
        // next_pts is where a further frame would have started, so the last one keeps its full
        // duration.
        if (video >= pb.next_pts) {
          pb.phase = MoviePhase::Finish;
          break;
        }
        if (MovieFrame* f = take_due_frame(pb, video)) taken = f;
        return taken;
      }
      case MoviePhase::Finish:
        if (!pb.has_audio) {
          pb.phase = MoviePhase::Done;
          break;
        }
        if (skip()) pb.skip_requested = true;
        if (clock.audio_done || pb.skip_requested) {
          pb.phase = MoviePhase::Done;
          break;
        }
        return taken;
      case MoviePhase::Done:
        return taken;
    }
  }
}

}  // namespace kvq_game::intro
