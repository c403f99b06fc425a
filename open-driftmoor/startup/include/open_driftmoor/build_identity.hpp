#pragma once

// The build identity the lobby server is told: the commit and the source
// hash found at configure time, in the text of the 0xC7 message.

#include <cstddef>
#include <string>
#include <string_view>

namespace open_driftmoor::build {

// The commit id of a build from a tree that is not a git repository.
inline constexpr std::string_view kNoRepositoryCommit = "000000000000";
inline constexpr std::size_t kCommitDigits = 12;
inline constexpr std::size_t kSourceHashDigits = 16;
inline constexpr std::size_t kIdentityTextMax = 194;

// As the configure step found them: the commit empty without a repository.
std::string_view configured_commit();
std::string_view configured_source_hash();

// `configured` when it is 12 lowercase hex digits, else the stand-in.
std::string_view commit_id(std::string_view configured);

// "OpenDriftmoor 0.2.0 <commit> sim=1 src=<hash>", cut to 194 characters.
std::string identity_text(std::string_view commit, std::string_view source_hash);
// This build's.
std::string identity_text();

}  // namespace open_driftmoor::build
