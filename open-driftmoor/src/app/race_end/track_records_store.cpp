#include "open_driftmoor/app/race_end/track_records_store.hpp"

#include <cstdio>
#include <fstream>

#include <fmt/format.h>

namespace open_driftmoor::app::race_end {
namespace {

namespace kc = kvq_formats::career;

bool ascii_iequal(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c + 32) : c; };
    if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
  }
  return true;
}

std::uint16_t track_id(const kc::TrackRecord& r) {
  return static_cast<std::uint16_t>(r.head[0] | (r.head[1] << 8));
}

}  // namespace

std::expected<void, std::string> TrackRecordsStore::load_bytes(std::span<const std::uint8_t> bytes) {
  if (bytes.size() > kMaxTrackRecordsBytes) return std::unexpected(std::string("track records file too large"));
  auto image = kc::load_trk_raw(bytes);
  if (!image) return std::unexpected(image.error().message());
  auto db = kc::parse_trk_db(*image);
  if (!db) return std::unexpected(db.error().message());
  image_ = std::move(*image);
  db_ = std::move(*db);
  return {};
}

std::expected<void, std::string> TrackRecordsStore::reload() {
  if (staged_) {
    // Not yet written: reading the file would lose the times staged in it.
    const std::vector<std::uint8_t> pending = *staged_;
    return load_bytes(pending);
  }
  std::ifstream in(path_, std::ios::binary);
  if (!in) return std::unexpected(fmt::format("cannot open {}", path_.string()));
  std::vector<std::uint8_t> bytes;
  char buf[4096];
  while (in) {
    in.read(buf, sizeof buf);
    const auto got = static_cast<std::size_t>(in.gcount());
    if (bytes.size() + got > kMaxTrackRecordsBytes) return std::unexpected(std::string("track records file too large"));
    bytes.insert(bytes.end(), buf, buf + got);
  }
  return load_bytes(bytes);
}

std::optional<TrackRecordsEntry> TrackRecordsStore::find(std::string_view track) const {
  for (const auto& r : db_) {
    if (ascii_iequal(r.name, track)) return TrackRecordsEntry{&r, static_cast<std::uint8_t>(r.flag_110 ? 1 : 0)};
  }
  return std::nullopt;
}

std::optional<std::uint16_t> TrackRecordsStore::track_index(std::string_view track) const {
  for (const auto& r : db_) {
    if (ascii_iequal(r.name, track)) return track_id(r);
  }
  return std::nullopt;
}

std::optional<std::size_t> TrackRecordsStore::enter(std::uint16_t index, std::string_view driver,
                                                     std::string_view car, std::int32_t time) {
  const auto rank = kc::enter_track_record(image_, index, driver, car, time);
  if (rank) {
    // Keep the typed view in step with the image.
    if (auto db = kc::parse_trk_db(image_)) db_ = std::move(*db);
  }
  return rank;
}

void TrackRecordsStore::stage() { staged_ = image_; }

std::expected<void, std::string> TrackRecordsStore::flush() {
  if (!staged_) return {};
  std::filesystem::path tmp = path_;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    if (!out) return std::unexpected(fmt::format("cannot write {}", tmp.string()));
    out.write(reinterpret_cast<const char*>(staged_->data()), static_cast<std::streamsize>(staged_->size()));
    out.flush();
    if (!out) {
      std::error_code ec;
      std::filesystem::remove(tmp, ec);
      return std::unexpected(fmt::format("cannot write {}", tmp.string()));
    }
  }
  std::error_code ec;
  std::filesystem::rename(tmp, path_, ec);
  if (ec) {
    std::filesystem::remove(tmp, ec);
    return std::unexpected(fmt::format("cannot replace {}", path_.string()));
  }
  staged_.reset();
  return {};
}

}  // namespace open_driftmoor::app::race_end
