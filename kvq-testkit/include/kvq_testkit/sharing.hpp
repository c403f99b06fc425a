#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Files whose entries share data, as a crafted download might: each small,
// each decoding to far more than its size when every entry is decoded on its
// own. With `entries` (or `articles`) of 1 they are honest files.
namespace kvq_testkit::sharing {

// A packed 256 x 256 32-bit SHPI image block of one shade, ready to follow
// a directory.
std::vector<std::uint8_t> shpi_packed_image_block(std::uint8_t shade);

// A chain of 16 stored 0 x 0 image blocks, ready to follow a directory.
std::vector<std::uint8_t> shpi_long_chain();

// An SHPI file of `entries` directory entries, all naming `block`, which
// follows the directory.
std::vector<std::uint8_t> shpi_sharing(std::size_t entries, const std::vector<std::uint8_t>& block);
// The same with the entries named as a car's texture pages, 0000 to 0009 in
// turn.
std::vector<std::uint8_t> shpi_page_sharing(std::size_t entries, const std::vector<std::uint8_t>& block);

// A CRP track of `articles` articles that all name the first article's
// vertex part and primitive record (255 vertices, 4 KB of streams).
std::vector<std::uint8_t> crp_articles_sharing_geometry(std::size_t articles);

// A CRP track with `entries` "mt" material entries and as many "RMth" level
// entries, each kind all naming its first entry's record (2000 pool bytes).
std::vector<std::uint8_t> crp_tables_sharing_records(std::size_t entries);

}  // namespace kvq_testkit::sharing
