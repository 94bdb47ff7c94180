/*
 * Builds, keeps and queries one search index per world. read_index copies each topic's folded
 * title, and each non-empty post both as stored and as folded, into two string arenas addressed by
 * 32-bit spans. index_of reuses a kept index while the file's stamp is unchanged and rebuilds it
 * otherwise. find walks the worlds in list order and marks each index it reads with the search's
 * number; trim then drops indexes of worlds no longer listed and evicts the least recently used
 * above SEARCH_KEPT_BYTES. find and kept_bytes take lock_, and index_of, trim and total_bytes rely
 * on it being held.
 */
#include "store/search.hpp"

#include "core/fields.hpp"
#include "core/text.hpp"
#include "store/catalogue.hpp"

#include <algorithm>
#include <limits>

namespace vantorel::store {

namespace {

// Code points of a post shown before and after the found text.
constexpr std::size_t SNIPPET_BEFORE = 20, SNIPPET_AFTER = 40;

// `span` is a Span made by read_index's `put`, so its offsets are byte positions in `arena`.
std::string_view view(const std::string& arena, auto span) {
  return std::string_view(arena).substr(span.at, span.size);
}

// Where in a post the text found at code point `at` of its folded form begins: folding can
// change lengths ("㈱" becomes "(株)"), so the place is the longest start of the post whose
// folded form is no longer than `at`.
std::size_t original_position(std::string_view post, std::size_t at) {
  // Binary search over prefix lengths in code points, for the largest prefix whose folded form
  // fits in `at`. Example: post "㈱abc" with at = 3 (the "a" of "(株)abc"): a 1-code-point prefix
  // folds to 3 ≤ 3, a 2-code-point prefix folds to 4 > 3, so the answer is 1, the "a" of the post.
  std::size_t lo = 0, hi = core::code_point_count(post);
  while (lo < hi) {
    // Rounding up makes `lo = mid` always move; with rounding down the loop would stop moving once
    // hi = lo + 1.
    const auto mid = (lo + hi + 1) / 2;
    if (core::code_point_count(core::search_fold(core::cut(post, mid))) <= at)
      lo = mid;
    else
      hi = mid - 1;
  }
  return lo;
}

// The text around code point `at` of a post, as the page cuts it.
std::string snippet(std::string_view post, std::size_t at, std::size_t query_length) {
  // Example: at = 25 gives from = 5 and a leading "…"; at = 10 gives from = 0 and no ellipsis.
  const auto from = at > SNIPPET_BEFORE ? at - SNIPPET_BEFORE : 0;
  const auto begin = core::byte_offset(post, from);
  const auto end = core::byte_offset(post, at + query_length + SNIPPET_AFTER);
  return (at > SNIPPET_BEFORE ? "…" : "") + std::string(post.substr(begin, end - begin));
}

}  // namespace

// Counts the arenas and the fixed size of each Topic and Span; the heap text of `id`, `title` and
// `name` is not counted.
std::size_t Search::Index::bytes() const {
  return text.size() + folded.size() + topics.size() * sizeof(Topic) +
         (post_texts.size() + folded_posts.size()) * sizeof(Span);
}

std::shared_ptr<Search::Index> Search::read_index(const json::value& doc, const std::string& id) {
  auto index = std::make_shared<Index>();
  index->name = world_name(doc, id);
  const auto put = [](std::string& arena, std::string_view s) {
    // Spans hold 32-bit offsets, so each arena stays within 4 GiB; the throw is caught in
    // index_of, which leaves the world out.
    if (arena.size() + s.size() > std::numeric_limits<std::uint32_t>::max())
      throw std::length_error("a world too large to search");
    Span span{static_cast<std::uint32_t>(arena.size()), static_cast<std::uint32_t>(s.size())};
    arena += s;
    return span;
  };
  // A topic's posts are contiguous in post_texts and folded_posts, since first_post is taken
  // before they are pushed.
  for (const auto& [key, value] : core::fields::nodes(doc)) {
    const auto* node = value.if_object();
    if (!node) continue;
    const auto title = core::fields::text(*node, "title");
    Topic topic{std::string(key), std::string(core::fields::first_line(title)),
                put(index->folded, core::search_fold(title)),
                static_cast<std::uint32_t>(index->post_texts.size()), 0};
    // The folded title was already made from the original title, so an untitled topic does not
    // match a search for "（無題）".
    if (topic.title.empty()) topic.title = "（無題）";
    for (const auto& post : core::fields::posts(*node)) {
      const auto* p = post.if_object();
      const auto text = p ? core::fields::text(*p, "text") : std::string();
      // Empty posts and posts that are not objects get no span and are not counted in
      // `topic.posts`.
      if (text.empty()) continue;
      index->post_texts.push_back(put(index->text, text));
      index->folded_posts.push_back(put(index->folded, core::search_fold(text)));
      ++topic.posts;
    }
    index->topics.push_back(std::move(topic));
  }
  return index;
}

std::shared_ptr<Search::Index> Search::index_of(const std::string& id) {
  const auto file = worlds_.data_path(id);
  std::optional<core::FileStamp> stamp;
  try {
    stamp = core::stamp_of(file);
  } catch (const std::exception&) {
  }
  // A stamp that cannot be taken is treated like a missing file, and the world is skipped.
  if (!stamp) return nullptr;
  // The stamp is taken before the read, so a file changed in between is kept under its older stamp
  // and is rebuilt by the next search.
  if (auto it = kept_.find(id); it != kept_.end() && it->second->stamp == *stamp) return it->second;
  std::shared_ptr<Index> index;
  try {
    const auto bytes = worlds_.read(id);
    if (!bytes) return nullptr;
    index = read_index(worlds_.parse(id, *bytes), id);
  } catch (const std::exception&) {
    return nullptr;  // a damaged or vanished file is left out, as in the world list
  }
  index->stamp = *stamp;
  kept_[id] = index;
  return index;
}

json::object Search::find(std::string_view query, std::string_view skip) {
  // The query is folded like the texts, so a match is a plain substring search on folded bytes.
  const auto q = core::search_fold(core::trim(query));
  json::array hits;
  bool more = false;
  if (q.empty()) return {{"hits", std::move(hits)}, {"more", false}};
  const auto q_length = core::code_point_count(q);

  std::lock_guard guard(lock_);
  const auto ids = world_ids(worlds_);
  // Each query gets a new number, which trim compares to find the least recently used index.
  const auto search = ++searches_;
  for (const auto& id : ids) {
    // Once `more` is set, the remaining worlds are passed over unread.
    if (id == skip || more) continue;
    const auto index = index_of(id);
    if (!index) continue;
    index->used = search;
    for (const auto& topic : index->topics) {
      std::string found;
      // The title is checked first; a title hit skips the posts and leaves `found` empty.
      // Otherwise the loop ends at the first post that holds the query.
      bool hit = view(index->folded, topic.folded_title).find(q) != std::string_view::npos;
      for (auto i = topic.first_post; !hit && i < topic.first_post + topic.posts; ++i) {
        const auto folded = view(index->folded, index->folded_posts[i]);
        const auto at = folded.find(q);
        if (at == std::string_view::npos) continue;
        hit = true;
        const auto post = view(index->text, index->post_texts[i]);
        // The match's byte offset in the folded post becomes a code-point count, then a code point
        // of the stored post.
        found = snippet(post, original_position(post, core::code_point_count(folded.substr(0, at))),
                        q_length);
      }
      if (!hit) continue;
      // The limit is checked before the push, so a 51st hit sets `more` and ends this world's
      // topics.
      if (hits.size() == SEARCH_LIMIT) {
        more = true;
        break;
      }
      hits.push_back(json::object{{"world", id},
                                  {"worldName", index->name},
                                  {"id", topic.id},
                                  {"title", topic.title},
                                  {"snippet", std::move(found)}});
    }
  }
  // Gets every listed id, so indexes of worlds skipped after `more` are not dropped as gone.
  trim(ids);
  return {{"hits", std::move(hits)}, {"more", more}};
}

std::size_t Search::total_bytes() const {
  std::size_t total = 0;
  for (const auto& [id, index] : kept_) total += index->bytes();
  return total;
}

void Search::trim(const std::vector<std::string>& ids) {
  std::erase_if(
      kept_, [&](const auto& entry) { return std::ranges::find(ids, entry.first) == ids.end(); });
  auto total = total_bytes();
  while (total > SEARCH_KEPT_BYTES && !kept_.empty()) {
    // Every index read by one search carries the same number; among equals, the first in key order
    // goes.
    const auto oldest =
        std::ranges::min_element(kept_, {}, [](const auto& e) { return e.second->used; });
    total -= oldest->second->bytes();
    kept_.erase(oldest);
  }
}

std::size_t Search::kept_bytes() {
  std::lock_guard guard(lock_);
  return total_bytes();
}

}  // namespace vantorel::store
