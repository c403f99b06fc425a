/*
 * Reads songs out of a BIGF archive and decodes each on its own thread into a queue that the mixer
 * drains. spawn_music_decoder loads the song into memory, starts the mixer stream and then the
 * thread, which decodes block by block and pauses when far enough ahead. The queue is shared by
 * owner, mixer and thread; its stop flag and share count tell the thread to quit, and finished
 * tells the player that no more samples come. release_music_stream gives that stop and returns the
 * thread for joining.
 */
#include "kvq_audio/music/stream.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <system_error>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "kvq_audio/mixer/handle.hpp"
#include "kvq_base/log.hpp"
#include "kvq_base/thread.hpp"
#include "kvq_formats/schl.hpp"

KVQ_LOG_TARGET("kvq_audio::music::stream");

namespace kvq_audio::music::stream {

namespace schl = kvq_formats::schl;
namespace ms = kvq_audio::mixer::stream;
namespace rc = kvq_audio::mixer::rt_cmd;

namespace {

// Big-endian read; the caller has to make sure that four bytes exist from at.
std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (std::uint32_t{b[at]} << 24) | (std::uint32_t{b[at + 1]} << 16) | (std::uint32_t{b[at + 2]} << 8) |
         std::uint32_t{b[at + 3]};
}

// Bytes from 0x80 up become two UTF-8 bytes: 0xE9 turns into 0xC3 0xA9.
std::string latin1_to_utf8(std::span<const std::uint8_t> bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::uint8_t b : bytes) {
    if (b < 0x80) {
      out.push_back(static_cast<char>(b));
    } else {
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

kvq_base::Error system_error(int code) { return kvq_base::Error(std::generic_category().message(code)); }

// Exactly `out.size()` bytes, or the error of a short read.
std::expected<void, kvq_base::Error> read_exact(std::FILE* f, std::span<std::uint8_t> out) {
  if (out.empty()) return {};
  const std::size_t n = std::fread(out.data(), 1, out.size(), f);
  if (n == out.size()) return {};
  // A short read is either an I/O error, reported with errno, or simply the end of the file.
  if (std::ferror(f) != 0) return std::unexpected(system_error(errno != 0 ? errno : EIO));
  return std::unexpected(kvq_base::Error("failed to fill whole buffer"));
}

// Tells the owner that the thread has ended, however it ended.
struct DoneMark {
  DecoderSignal& signal;
  ~DoneMark() { signal.done.store(true, std::memory_order_release); }
};

// A share count of 1 means that just the thread's own pointer is left. The queue is passed by
// reference because a copy would raise the count.
bool abandoned(const std::shared_ptr<ms::StreamQueue>& queue) {
  return queue->stop.load(std::memory_order_acquire) || queue.use_count() == 1;
}

}  // namespace

// Parses entries of a 4-byte offset, a 4-byte size and a NUL-terminated name. One bad entry fails
// the whole directory, so the returned entries lie within the file.
std::expected<std::vector<MusicEntry>, kvq_base::Error> read_music_directory(std::span<const std::uint8_t> directory,
                                                                              std::uint32_t count,
                                                                              std::uint64_t file_size) {
  std::vector<MusicEntry> entries;  // grown entry by entry: the count is the file's word
  std::size_t cursor = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t left = directory.size() - cursor;
    if (left < 8) return std::unexpected(kvq_base::Error("BIGF entry truncated"));
    if (left == 8) return std::unexpected(kvq_base::Error("BIGF entry name truncated"));
    const std::uint32_t offset = be32(directory, cursor);
    const std::uint32_t size = be32(directory, cursor + 4);
    const auto name_bytes = directory.subspan(cursor + 8);
    const auto nul = std::find(name_bytes.begin(), name_bytes.end(), std::uint8_t{0});
    if (nul == name_bytes.end()) return std::unexpected(kvq_base::Error("BIGF entry name truncated"));
    // Added in 64 bits, since two large 32-bit values could wrap and pass the test.
    if (std::uint64_t{offset} + std::uint64_t{size} > file_size) {
      return std::unexpected(kvq_base::Error("BIGF entry data past the end of the file"));
    }
    const auto name_len = static_cast<std::size_t>(nul - name_bytes.begin());
    entries.push_back(MusicEntry{latin1_to_utf8(name_bytes.first(name_len)), offset, size});
    // A name of two characters takes 8 + 2 + 1 = 11 bytes. The NUL was found inside the span, so
    // cursor cannot pass the end and left cannot underflow.
    cursor += 8 + name_len + 1;
  }
  return entries;
}

std::expected<MusicArchive, kvq_base::Error> open_music_archive(const std::filesystem::path& music_dir) {
  const std::filesystem::path path = music_dir / kArchiveName;
  // Cleared so that a failure that sets no errno is not reported with a stale one.
  errno = 0;
  OpenFile file(std::fopen(path.c_str(), "rb"));
  if (!file) return std::unexpected(system_error(errno != 0 ? errno : ENOENT));
  std::error_code ec;
  const std::uint64_t file_size = std::filesystem::file_size(path, ec);
  if (ec) return std::unexpected(kvq_base::Error(ec.message()));

  std::array<std::uint8_t, 16> header{};
  if (auto r = read_exact(file.get(), header); !r) return std::unexpected(r.error());
  if (!std::equal(header.begin(), header.begin() + 4, "BIGF")) {
    return std::unexpected(kvq_base::Error("not a BIGF archive"));
  }
  const std::uint32_t count = be32(header, 8);
  const std::uint32_t header_size = be32(header, 12);
  const std::uint64_t from_header = header_size > 16 ? header_size - 16u : 0;
  const std::uint64_t from_file = file_size > 16 ? file_size - 16 : 0;
  // The size field includes the 16 bytes already read: 100 leaves 84. Capping at the rest of the
  // file keeps a false size from forcing a huge allocation; a directory cut short this way fails
  // in parsing if entries are missing.
  std::vector<std::uint8_t> directory(static_cast<std::size_t>(std::min(from_header, from_file)));
  if (auto r = read_exact(file.get(), directory); !r) return std::unexpected(r.error());

  auto entries = read_music_directory(directory, count, file_size);
  if (!entries) return std::unexpected(entries.error());
  return MusicArchive{std::move(file), file_size, std::move(*entries)};
}

// The stop flag is set without the mutex, so the mutex is taken and dropped before notifying.
// Otherwise the thread could test the flag, miss the notification and then sleep until its
// timeout.
void MusicDecoder::wake() const noexcept {
  if (!signal_) return;
  { std::lock_guard lock(signal_->mutex); }
  signal_->wake.notify_all();
}

// Lets the player poll without blocking on a thread that is still decoding. A thread never started
// or already joined counts as done.
bool MusicDecoder::join_if_done() {
  if (!thread_.joinable()) return true;
  if (!done()) return false;
  thread_.join();
  return true;
}

MusicStream& MusicStream::operator=(MusicStream&& other) noexcept {
  // Without this test, a self-move would release the stream's own queue.
  if (this != &other) {
    if (queue) MusicDecoder d = release_music_stream(std::move(*this));
    name = std::move(other.name);
    queue = std::move(other.queue);
    decoder = std::move(other.decoder);
    ticket = other.ticket;
  }
  return *this;
}

MusicStream::~MusicStream() {
  // A stream dropped outside the player: its thread is woken and joined here.
  if (queue) MusicDecoder d = release_music_stream(std::move(*this));
}

// Stop is set before the wake, so the woken thread sees it. Resetting the queue gives up the
// owner's share and marks the stream as empty, so its destructor does not release it twice.
MusicDecoder release_music_stream(MusicStream&& stream) {
  if (stream.queue) stream.queue->stop.store(true, std::memory_order_release);
  stream.decoder.wake();
  stream.queue.reset();
  stream.name.clear();
  return std::move(stream.decoder);
}

// Walks the song's blocks and queues their samples. A damaged block or the end of the data leaves
// the loop and sets finished, so the player can move on; an abandoned queue returns directly.
void music_decoder_thread(std::vector<std::uint8_t> song, std::shared_ptr<ms::StreamQueue> queue,
                          std::uint32_t rate, DecoderSignal& signal) {
  const std::span<const std::uint8_t> bytes(song);
  const auto header = schl::parse_schl_header(bytes);
  if (!header) return;
  std::uint64_t position = header->data_position;
  std::uint16_t channels = header->header.channels;
  const std::uint64_t limit = kAheadSeconds * std::uint64_t{rate};
  std::vector<std::int16_t> samples;
  bool ended = false;
  while (!ended && position < bytes.size()) {
    const auto block = schl::read_scxl_block(bytes, position, channels);
    if (!block) break;
    position = block->end;
    if (abandoned(queue)) return;
    if (const auto* data = std::get_if<schl::ScdlBlock>(&block->kind)) {
      samples.clear();
      if (!schl::decode_qzxa_block(bytes, *data, samples)) break;
      ms::push_stream_block(*queue, samples);
      for (;;) {
        // This thread is the one that advances write, so a relaxed load is enough for it; read is
        // moved by the other side.
        const std::uint64_t queued =
            queue->write.load(std::memory_order_relaxed) - queue->read.load(std::memory_order_acquire);
        // The queue counts samples, the limit counts frames: 96000 stereo samples are 48000
        // frames. The test follows the push, so the queue can exceed the limit by a block.
        if (queued / queue->channel_count() <= limit) break;
        if (abandoned(queue)) return;
        std::unique_lock lock(signal.mutex);
        // The predicate covers abandonment alone; the timeout is what makes the loop look at the
        // queue level again.
        signal.wake.wait_for(lock, kDecoderSleep, [&] { return abandoned(queue); });
      }
    } else if (const auto* inner = std::get_if<schl::SchlBlock>(&block->kind)) {
      // A header inside the song can change the channel count for the blocks after it.
      channels = inner->header.channels;
    } else if (std::holds_alternative<schl::ScelBlock>(block->kind)) {
      ended = true;
    }
  }
  // Stored with release after the last push, so a reader that sees finished also sees the samples
  // before it.
  queue->finished.store(true, std::memory_order_release);
}

// Errors in the archive, index, header or rate are reported here, before the mixer or a thread is
// involved.
std::expected<MusicStream, kvq_base::Error> spawn_music_decoder(mixer::output::AudioOutput& output,
                                                                const std::filesystem::path& music_dir,
                                                                std::uint64_t song, float volume) {
  auto archive = open_music_archive(music_dir);
  if (!archive) return std::unexpected(archive.error());
  if (song >= archive->entries.size()) {
    return std::unexpected(kvq_base::Error(fmt::format("song index {} out of range", song)));
  }
  const MusicEntry& entry = archive->entries[static_cast<std::size_t>(song)];
  std::vector<std::uint8_t> bytes(entry.size);
  errno = 0;
  if (std::fseek(archive->file.get(), static_cast<long>(entry.offset), SEEK_SET) != 0) {
    return std::unexpected(system_error(errno != 0 ? errno : EIO));
  }
  if (auto r = read_exact(archive->file.get(), bytes); !r) return std::unexpected(r.error());
  archive->file.reset();

  const auto header = schl::parse_schl_header(bytes);
  if (!header) return std::unexpected(kvq_base::Error(header.error()));
  const std::uint32_t rate = header->header.sample_rate;
  // A rate of 0 would never advance in the mixer: the song would never end.
  if (rate == 0) return std::unexpected(kvq_base::Error("song sample rate 0"));

  MusicStream stream;
  stream.name = entry.name;
  stream.queue = ms::new_stream_queue(rate, header->header.channels);
  stream.ticket = rc::audio_start_stream(*output.handle, stream.queue, volume, 1.0f, 1.0f);
  auto signal = std::make_shared<DecoderSignal>();
  try {
    // The lambda holds its own shares of queue and signal, so both outlive a release by the
    // player.
    std::jthread thread = kvq_base::spawn(
        "music decoder", [song_bytes = std::move(bytes), queue = stream.queue, rate, signal]() mutable {
          // Declared first, so it is destroyed last and marks done after decoding has returned.
          DoneMark mark{*signal};
          music_decoder_thread(std::move(song_bytes), std::move(queue), rate, *signal);
        });
    stream.decoder = MusicDecoder(signal, std::move(thread));
  } catch (const std::system_error& e) {
    // The mixer stream was started before the thread, so it has to be stopped by hand. The empty
    // queue then keeps the MusicStream destructor from releasing it.
    rc::audio_stop(*output.handle, stream.ticket);
    stream.queue.reset();
    return std::unexpected(kvq_base::Error(fmt::format("failed to spawn thread: {}", e.what())));
  }
  return stream;
}

}  // namespace kvq_audio::music::stream
