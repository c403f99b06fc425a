/*
 * Composes the identity line from program name, version, commit and source hash, after checking
 * the configured commit.
 */
#include "open_driftmoor/build_identity.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "open_driftmoor/diag.hpp"

namespace open_driftmoor::build {

// Only lowercase hex of exactly kCommitDigits characters passes; anything else becomes the
// placeholder commit.
std::string_view commit_id(std::string_view configured) {
  const bool hex = std::all_of(configured.begin(), configured.end(),
                               [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
  return configured.size() == kCommitDigits && hex ? configured : kNoRepositoryCommit;
}

std::string identity_text(std::string_view commit, std::string_view source_hash) {
  std::string text = fmt::format("{} {} {} sim=1 src={}", diag::kProgramName, diag::kVersion, commit, source_hash);
  // Cuts from the end, so the source hash is shortened first.
  if (text.size() > kIdentityTextMax) text.resize(kIdentityTextMax);
  return text;
}

std::string identity_text() { return identity_text(commit_id(configured_commit()), configured_source_hash()); }

}  // namespace open_driftmoor::build
