#pragma once
// Searching the titles and posts of every world. One Search serves the process and is safe on
// any request thread: under its own lock it keeps each world's texts as stored and as folded,
// known by the file's stamp, so that a search reads and folds again only the worlds that
// changed. What it keeps is bounded by SEARCH_KEPT_BYTES; the world searched least recently
// goes first.

#include "core/files.hpp"
#include "store/world.hpp"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace vantorel::store {

// Hits answered by one search.
inline constexpr std::size_t SEARCH_LIMIT = 50;
// The bytes of texts kept between searches.
inline constexpr std::size_t SEARCH_KEPT_BYTES = std::size_t{64} << 20;

class Search {
 public:
  explicit Search(const Worlds& worlds) : worlds_(worlds) {}

  // {"hits": [{"world", "worldName", "id", "title", "snippet"}], "more"}: the topics of every
  // world but `skip` whose title or one of whose posts holds `query`, both folded as
  // core::search_fold does, in the world list's order and each world's topic order, at most
  // SEARCH_LIMIT of them ("more" is true when some were left out). "title" is the first line of
  // the title ("（無題）" when empty); "snippet" is the text around the first post that holds
  // the query, "" when the title holds it. A blank query finds nothing; a world file that
  // cannot be read is left out.
  json::object find(std::string_view query, std::string_view skip);

  // The bytes of texts kept now (for tests and benchmarks).
  std::size_t kept_bytes();

 private:
  struct Span {
    std::uint32_t at = 0, size = 0;
  };
  struct Topic {
    std::string id, title;
    Span folded_title;
    std::uint32_t first_post = 0, posts = 0;  // a range of `post_texts` and `folded_posts`
  };
  // One world's texts: each topic's title, and every post as stored and folded, in arenas.
  struct Index {
    core::FileStamp stamp;
    std::string name;
    std::vector<Topic> topics;
    std::vector<Span> post_texts, folded_posts;
    std::string text, folded;
    std::uint64_t used = 0;  // the number of the search that last read it
    std::size_t bytes() const;
  };

  // The index of a world as its file is now; nothing when the file is gone or unreadable.
  std::shared_ptr<Index> index_of(const std::string& id);
  static std::shared_ptr<Index> read_index(const json::value& doc, const std::string& id);
  // Drops indexes of worlds that are gone, then the least recently used beyond the bound.
  void trim(const std::vector<std::string>& ids);
  std::size_t total_bytes() const;

  const Worlds& worlds_;
  std::mutex lock_;
  std::map<std::string, std::shared_ptr<Index>> kept_;
  std::uint64_t searches_ = 0;
};

}  // namespace vantorel::store
