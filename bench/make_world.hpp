#pragma once
// A generator of large world documents for benchmarks and performance tests. The result depends
// only on the topic count and the seed (its own random engine, no std distributions), so every
// machine and standard library produces the same bytes.

#include <boost/json/value.hpp>

#include <cstddef>
#include <cstdint>

namespace vantorel::bench {

inline constexpr std::size_t DEFAULT_TOPICS = 20000;
inline constexpr std::uint64_t DEFAULT_SEED = 0x5eed2024u;

// A world with `topics` topics below "root" (so `topics + 1` nodes): one tree with fan-out 3 to
// 12 and depth up to 8, Japanese titles and posts, coordinates with many digits, client style
// fields, cross links and a revision. About 14 MB in the world-file form for 20,000 topics.
boost::json::value make_world(std::size_t topics = DEFAULT_TOPICS,
                              std::uint64_t seed = DEFAULT_SEED);

}  // namespace vantorel::bench
