#pragma once
// Joining two versions of a world that went apart on two devices, topic by topic, against the
// version both came from (the base). Pure functions over world documents, safe on any thread.

#include "core/json.hpp"

#include <functional>
#include <set>
#include <string>

namespace vantorel::store {

namespace json = boost::json;

// What a join came to.
struct Joined {
  json::object doc;  // the joined world
  // Topic id -> the other version of a topic both sides changed in the same fields: `doc` keeps
  // the kept side's fields there, and this version waits for the person to choose.
  json::object held;
  // The keys ("n:<id>", "m:<key>") whose value in `doc` differs from the kept side's, and from
  // the other side's.
  std::set<std::string> unlike_kept, unlike_other;
};

// Tells whether `earlier` of `key` was written on this device before `later` (a null value
// stands for the key being absent): the side holding `earlier` only lags behind there.
using WrittenBefore = std::function<bool(const std::string& key, const json::value& earlier,
                                         const json::value& later)>;

// Joins `other` into `kept`. Per topic and per top-level value: what only one side changed
// takes that side's version (a side holding a value this device replaced later changed
// nothing); a deletion never wins over a change; a deletion on one side with no change on the
// other deletes, except for a topic that a kept topic still hangs from. A topic both sides
// changed is joined field by field: its posts are all kept, in time order, once each (a post
// removed or edited on one side loses its earlier form); `updated` takes the later time; other
// fields changed on one side take that side's value, and fields both sides changed keep the
// kept side's value, the other topic being held. The links are joined as a set. `base` null
// means that no base is known: then nothing is deleted, and a topic or post present on one
// side only is kept. `rev` is taken from `kept`.
Joined join_worlds(const json::object* base, const json::object& kept, const json::object& other,
                   const WrittenBefore& written_before = nullptr);

// The keys ("n:<id>", "m:<key>" without `rev`) whose values differ between two worlds.
std::set<std::string> changed_keys(const json::object& from, const json::object& to);

}  // namespace vantorel::store
