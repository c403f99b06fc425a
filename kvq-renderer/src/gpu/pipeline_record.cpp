/*
 * Keeps a small text file naming the pipeline sets that earlier starts noted, as 64-bit numbers
 * under one key. KeptSets::open reads the file and takes its sets only if the whole text parses
 * and the key matches. KeptSets::note adds a set and writes the whole file again. parse_record and
 * format_record must agree on the layout: a header line, a key line, then one line for each set,
 * each ended by a newline.
 */
#include "kvq_renderer/gpu/pipeline_record.hpp"

#include <charconv>
#include <system_error>

#include "kvq_base/log.hpp"
#include "kvq_formats/files.hpp"

namespace kvq_renderer::gpu::pipeline_record {

KVQ_LOG_TARGET("kvq_renderer::gpu::pipelines");

namespace {

constexpr std::string_view kHeader = "open-driftmoor pipeline record 1";

// Exactly 16 digits are asked for, as hex writes them, so a shortened number is refused and not
// read as a smaller one.
std::optional<std::uint64_t> parse_hex(std::string_view text) {
  if (text.size() != 16) return std::nullopt;
  std::uint64_t v = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v, 16);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return v;
}

std::string hex(std::uint64_t v) {
  char out[16];
  // Fills from the last digit back, lowest four bits first, which keeps the leading zeros: 0x2f
  // becomes "000000000000002f".
  for (int i = 15; i >= 0; --i, v >>= 4) out[i] = "0123456789abcdef"[v & 0xF];
  return std::string(out, 16);
}

// The next line without its '\n'; none when the text ends without one (the
// file was cut short).
std::optional<std::string_view> next_line(std::string_view& text) {
  const auto end = text.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const auto line = text.substr(0, end);
  text.remove_prefix(end + 1);
  return line;
}

std::optional<std::uint64_t> tagged(std::optional<std::string_view> line, std::string_view tag) {
  if (!line || !line->starts_with(tag)) return std::nullopt;
  return parse_hex(line->substr(tag.size()));
}

}  // namespace

std::optional<Record> parse_record(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxRecordBytes) return std::nullopt;
  std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A missing line is an empty optional, which never equals the header, so this also refuses empty
  // text.
  if (next_line(text) != kHeader) return std::nullopt;
  const auto key = tagged(next_line(text), "key ");
  if (!key) return std::nullopt;
  Record r{*key, {}};
  while (!text.empty()) {
    const auto set = tagged(next_line(text), "set ");
    // One bad line or one set too many refuses the whole record; no partial list is returned.
    if (!set || r.sets.size() == kMaxRecordSets) return std::nullopt;
    r.sets.push_back(*set);
  }
  return r;
}

std::string format_record(const Record& record) {
  std::string out = std::string(kHeader) + "\nkey " + hex(record.key) + "\n";
  for (const std::uint64_t s : record.sets) out += "set " + hex(s) + "\n";
  return out;
}

// FNV-1a over 64 bits. Changing the mixing changes the result, so a file stored under an earlier
// key from here would no longer match.
std::uint64_t record_key(std::span<const std::string_view> parts) {
  std::uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](unsigned char c) { h = (h ^ c) * 1099511628211ull; };
  for (const std::string_view part : parts) {
    for (const char c : part) mix(static_cast<unsigned char>(c));
    mix(0);  // so that moving text from one part to the next changes the key
  }
  return h;
}

std::optional<std::filesystem::path> record_file(const kvq_platform::env::Environment& env) {
  std::optional<std::filesystem::path> base;
  // A relative XDG_CACHE_HOME is ignored, as if it were not set, and the profile folder is tried
  // instead.
  if (auto xdg = env.get_nonempty("XDG_CACHE_HOME"); xdg && std::filesystem::path(*xdg).is_absolute()) {
    base = std::filesystem::path(*xdg);
  } else if (auto home = kvq_platform::env::profile_folder(env)) {
    base = *home / ".cache";
  }
  if (!base) return std::nullopt;
  return *base / "open-driftmoor" / "pipelines.txt";
}

bool driver_cache_disabled(const kvq_platform::env::Environment& env) {
  const auto v = env.get_nonempty("MESA_SHADER_CACHE_DISABLE");
  return v && (*v == "1" || *v == "true" || *v == "yes");
}

KeptSets KeptSets::open(std::optional<std::filesystem::path> file, std::uint64_t key, bool keeps) {
  KeptSets kept;
  kept.record_.key = key;
  // On this path file_ stays empty, which makes every later note do nothing.
  if (!file || !keeps) {
    KVQ_INFO("pipeline cache: none kept across starts (the GPU layer has no pipeline cache object)",
             field("record", file ? file->string() : std::string("none")),
             field("driver_cache", keeps ? "no cache folder" : "off (MESA_SHADER_CACHE_DISABLE)"));
    return kept;
  }
  kept.file_ = std::move(file);
  bool dropped = false;
  auto bytes = kvq_formats::files::read_file(*kept.file_, kMaxRecordBytes);
  if (!bytes) {
    // A file that does not exist is the normal first start and does not count as dropped; other
    // read errors do.
    dropped = bytes.error() != std::errc::no_such_file_or_directory;
  } else {
    const auto record = parse_record(*bytes);
    dropped = !record || record->key != key;
    if (!dropped) {
      for (const std::uint64_t s : record->sets) {
        // listed_ filters out repeated lines, so the record holds each set once, in file order.
        if (kept.listed_.insert(s).second) kept.record_.sets.push_back(s);
      }
      // earlier_ is a copy of what the file held; note adds to listed_ but leaves this one alone.
      kept.earlier_ = kept.listed_;
    }
  }
  KVQ_INFO("pipeline cache: the driver's shader cache keeps the compiled pipelines (the GPU layer has no pipeline "
           "cache object)",
           field("record", kept.file_->string()), field("earlier_sets", kept.earlier_.size()),
           field("dropped", dropped ? "the shader sources or the adapter changed, or the record was torn" : "no"));
  return kept;
}

void KeptSets::note(std::uint64_t set) {
  // The insert comes last on purpose: a set enters listed_ only when there is a file and room in
  // the record.
  if (!file_ || record_.sets.size() >= kMaxRecordSets || !listed_.insert(set).second) return;
  // Another start of this build may have added sets since: they are kept.
  if (auto bytes = kvq_formats::files::read_file(*file_, kMaxRecordBytes)) {
    if (const auto on_disk = parse_record(*bytes); on_disk && on_disk->key == record_.key) {
      for (const std::uint64_t s : on_disk->sets) {
        // The "+ 1" keeps a place free for the new set, which is pushed after this loop; without
        // it the record could pass the limit and parse_record would refuse it.
        if (record_.sets.size() + 1 < kMaxRecordSets && listed_.insert(s).second) record_.sets.push_back(s);
      }
    }
  }
  record_.sets.push_back(set);
  const std::string text = format_record(record_);
  // The folder's error code is not looked at, since a folder that could not be made shows up as a
  // failed write below.
  std::error_code ec;
  std::filesystem::create_directories(file_->parent_path(), ec);
  const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto written = kvq_formats::files::write_file_replacing(*file_, bytes); !written) {
    KVQ_WARN("pipeline record not written: the next start does not know which sets the driver kept",
             field("record", file_->string()), field("error", written.error().message()));
    file_.reset();  // one warning a start
  }
}

}  // namespace kvq_renderer::gpu::pipeline_record
