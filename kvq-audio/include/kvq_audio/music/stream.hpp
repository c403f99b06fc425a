#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "kvq_audio/mixer/output.hpp"
#include "kvq_audio/mixer/stream.hpp"
#include "kvq_base/error.hpp"

// The song archive and one song's stream: the archive's header and directory
// only (the songs are read one at a time when they start), and a decoder
// thread that keeps the song's queue about two seconds ahead of the mixer.
namespace kvq_audio::music::stream {

inline constexpr const char* kArchiveName = "zzzymus.viv";
inline constexpr std::uint64_t kAheadSeconds = 2;
inline constexpr std::chrono::milliseconds kDecoderSleep{100};

struct MusicEntry {
  std::string name;  // UTF-8, from the Latin-1 directory name
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  friend bool operator==(const MusicEntry&, const MusicEntry&) = default;
};

struct FileCloser {
  void operator()(std::FILE* f) const noexcept { std::fclose(f); }
};
using OpenFile = std::unique_ptr<std::FILE, FileCloser>;

struct MusicArchive {
  OpenFile file;
  std::uint64_t file_size = 0;
  std::vector<MusicEntry> entries;
};

// The directory walk over bytes already read: `count` entries (nothing is
// reserved for them), each within a file of `file_size` bytes.
std::expected<std::vector<MusicEntry>, kvq_base::Error> read_music_directory(
    std::span<const std::uint8_t> directory, std::uint32_t count, std::uint64_t file_size);

// `zzzymus.viv` of the folder: header and directory read, the file left open.
std::expected<MusicArchive, kvq_base::Error> open_music_archive(const std::filesystem::path& music_dir);

// What the decoder thread and its owner share: the wake-up of its sleep and
// the mark that it has ended (its handle may then be joined at once).
struct DecoderSignal {
  std::mutex mutex;
  std::condition_variable wake;
  std::atomic<bool> done{false};
};

// A decoder thread. Joined, never detached: `join_if_done` by the owner's
// tick, the destructor otherwise (the thread ends within a block once its
// queue is stopped).
class MusicDecoder {
 public:
  MusicDecoder() = default;
  MusicDecoder(std::shared_ptr<DecoderSignal> signal, std::jthread thread)
      : signal_(std::move(signal)), thread_(std::move(thread)) {}
  MusicDecoder(MusicDecoder&&) noexcept = default;
  MusicDecoder& operator=(MusicDecoder&&) noexcept = default;
  ~MusicDecoder() = default;

  bool running() const noexcept { return thread_.joinable(); }
  bool done() const noexcept { return signal_ && signal_->done.load(std::memory_order_acquire); }
  // Cuts a sleep short (the thread then tests its queue's flags).
  void wake() const noexcept;
  // True when the thread had ended and is now joined (or there was none).
  bool join_if_done();

 private:
  std::shared_ptr<DecoderSignal> signal_;
  std::jthread thread_;  // last: joined before the signal goes
};

struct MusicStream {
  std::string name;
  std::shared_ptr<mixer::stream::StreamQueue> queue;
  MusicDecoder decoder;
  mixer::rt_cmd::SoundTicket ticket = 0;

  MusicStream() = default;
  MusicStream(MusicStream&&) noexcept = default;
  MusicStream& operator=(MusicStream&& other) noexcept;
  ~MusicStream();
};

// Reads the song, creates its queue, starts the stream in the mixer at
// `volume` and starts the decoder thread ("music decoder").
std::expected<MusicStream, kvq_base::Error> spawn_music_decoder(mixer::output::AudioOutput& output,
                                                                const std::filesystem::path& music_dir,
                                                                std::uint64_t song, float volume);

// The decoder thread's body.
void music_decoder_thread(std::vector<std::uint8_t> song, std::shared_ptr<mixer::stream::StreamQueue> queue,
                          std::uint32_t rate, DecoderSignal& signal);

// Stops the decoder and drops the stream's queue; the thread is handed back
// for its owner to join once it has ended (it never waits here).
MusicDecoder release_music_stream(MusicStream&& stream);

}  // namespace kvq_audio::music::stream
