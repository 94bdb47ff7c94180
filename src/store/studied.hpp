#pragma once
// The study records of every world, for the page's review across worlds: a plain function over
// the data home, safe on any request thread (world files are only ever replaced whole).

#include "core/json.hpp"
#include "store/world.hpp"

#include <string_view>

namespace vantorel::store {

namespace json = boost::json;

// [{"id", "name", "topics": [{"id", "title", "study"}]}] of every world but `skip` that has a
// studied topic (a topic whose `study` is an object), in the world list's order and each world's
// topic order. "title" is the first line of the topic's title ("（無題）" when empty); "study" is
// the record as stored, except that each of its `answers` keeps only "ok" and "at" (the
// statements stay in the world). A world whose file holds no "study" key is not parsed. A world
// that cannot be read is listed as {"id", "name", "unreadable": what is wrong, "file": its place
// in the data home}, named on standard error, and the others are listed all the same.
json::array list_studied(const Worlds& worlds, std::string_view skip);

}  // namespace vantorel::store
