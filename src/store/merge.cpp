#include "store/merge.hpp"

#include "core/fields.hpp"

#include <algorithm>
#include <optional>
#include <vector>

namespace vantorel::store {

namespace {

using Value = const json::value*;  // nullptr: absent

bool same(Value a, Value b) {
  if (!a || !b) return a == b;
  return *a == *b;
}

Value member(const json::object* o, std::string_view key) {
  return o ? o->if_contains(key) : nullptr;
}

enum class Side { kept, other, both };

// Which side's value a key takes after a three-way look: what one side changed wins; `both`
// when both changed it (the caller joins them). `kept_lags`/`other_lags`: that side holds a
// value this device replaced later.
Side one_side(bool base_known, Value base, Value kept, Value other, bool kept_lags,
              bool other_lags) {
  if (same(kept, other) || other_lags) return Side::kept;
  if (kept_lags) return Side::other;
  if (base_known && same(kept, base)) return Side::other;
  if (base_known && same(other, base)) return Side::kept;
  // A deletion never wins over a change, and without a base nothing is deleted.
  if (!kept) return Side::other;
  if (!other) return Side::kept;
  return Side::both;
}

// The posts of both sides, each once, in time order; a post that the base had and one side no
// longer has was removed or edited there, and goes.
json::array join_posts(const json::array* base, const json::array& kept, const json::array& other) {
  const auto in = [](const json::array* list, const json::value& post) {
    return list && std::find(list->begin(), list->end(), post) != list->end();
  };
  std::vector<json::value> all;
  for (const auto* side : {&kept, &other})
    for (const auto& post : *side) {
      const bool removed = in(base, post) && !(in(&kept, post) && in(&other, post));
      if (!removed && std::find(all.begin(), all.end(), post) == all.end()) all.push_back(post);
    }
  const auto at = [](const json::value& post) {
    const auto* p = post.if_object();
    const auto* t = p ? p->if_contains("at") : nullptr;
    return t ? core::fields::loose_integer(*t).value_or(0) : 0;
  };
  std::stable_sort(all.begin(), all.end(),
                   [&](const auto& a, const auto& b) { return at(a) < at(b); });
  return json::array(all.begin(), all.end());
}

// The keys of two objects, the first one's in its order, then the second one's new ones.
std::vector<std::string> keys_of(const json::object& first, const json::object& second) {
  std::vector<std::string> keys;
  for (const auto& kv : first) keys.emplace_back(kv.key());
  for (const auto& kv : second)
    if (!first.contains(kv.key())) keys.emplace_back(kv.key());
  return keys;
}

// A topic both sides changed, field by field; `clash` tells whether a field was changed on both
// sides to different values (the kept value stays).
json::object join_topic(const json::object* base, const json::object& kept,
                        const json::object& other, bool& clash) {
  json::object out;
  for (const auto& key : keys_of(kept, other)) {
    const Value k = kept.if_contains(key), o = other.if_contains(key), b = member(base, key);
    if (key == "posts") {
      const auto list = [](Value v) { return v && v->is_array() ? &v->get_array() : nullptr; };
      static const json::array none;
      out[key] = join_posts(list(b), list(k) ? *list(k) : none, list(o) ? *list(o) : none);
    } else if (key == "updated") {
      const auto time = [](Value v) { return v ? core::fields::loose_integer(*v).value_or(0) : 0; };
      out[key] = std::max(time(k), time(o));
    } else {
      const auto side = one_side(base != nullptr, b, k, o, false, false);
      clash = clash || side == Side::both;
      if (const Value v = side == Side::other ? o : k) out[key] = *v;
    }
  }
  return out;
}

// The links of both sides as a set: a link stays when both have it or when one side added it.
json::array join_links(const json::array* base, const json::array& kept, const json::array& other) {
  const auto in = [](const json::array* list, const json::value& v) {
    return list && std::find(list->begin(), list->end(), v) != list->end();
  };
  json::array out;
  for (const auto* side : {&kept, &other})
    for (const auto& link : *side) {
      const bool both = in(&kept, link) && in(&other, link);
      if ((both || !in(base, link)) && !in(&out, link)) out.push_back(link);
    }
  return out;
}

const json::object* object_of(Value v) {
  return v ? v->if_object() : nullptr;
}

}  // namespace

std::set<std::string> changed_keys(const json::object& from, const json::object& to) {
  std::set<std::string> keys;
  const auto& a = core::fields::nodes(from);
  const auto& b = core::fields::nodes(to);
  for (const auto* side : {&a, &b})
    for (const auto& kv : *side)
      if (!same(a.if_contains(kv.key()), b.if_contains(kv.key())))
        keys.insert("n:" + std::string(kv.key()));
  for (const auto* side : {&from, &to})
    for (const auto& kv : *side)
      if (kv.key() != "nodes" && kv.key() != "rev" &&
          !same(from.if_contains(kv.key()), to.if_contains(kv.key())))
        keys.insert("m:" + std::string(kv.key()));
  return keys;
}

namespace {

// Joins one key: puts the value it takes into `out` (or leaves it out) and notes where it
// differs from either side. `join_both` makes the value of a key both sides changed.
template <class JoinBoth>
void join_key(json::object& out, const std::string& key, const std::string& log_key, Value k,
              Value o, Side side, Joined& joined, JoinBoth join_both) {
  if (side == Side::kept) {
    if (k) out[key] = *k;
    if (!same(k, o)) joined.unlike_other.insert(log_key);
    return;
  }
  if (side == Side::other) {
    if (o) out[key] = *o;
    joined.unlike_kept.insert(log_key);
    return;
  }
  const auto& v = out[key] = join_both();
  if (!same(&v, k)) joined.unlike_kept.insert(log_key);
  if (!same(&v, o)) joined.unlike_other.insert(log_key);
}

// A kept topic whose parent the join deleted would hang from nothing: its parents come back.
void keep_parents(json::object& nodes, const json::object& kept, const json::object& other,
                  const json::object* base, Joined& joined) {
  for (;;) {
    std::set<std::string> missing;
    for (const auto& [id, node] : nodes) {
      const auto* n = node.if_object();
      const auto* parent = n ? n->if_contains("parent") : nullptr;
      if (parent && parent->is_string() && !nodes.contains(parent->get_string()))
        missing.emplace(parent->get_string());
    }
    bool found = false;
    for (const auto& pid : missing)
      for (const auto* side : {&kept, &other, base})
        if (const Value v = member(side, pid)) {
          nodes[pid] = *v;
          if (side != &kept) joined.unlike_kept.insert("n:" + pid);
          if (side != &other) joined.unlike_other.insert("n:" + pid);
          found = true;
          break;
        }
    if (!found) return;
  }
}

}  // namespace

Joined join_worlds(const json::object* base, const json::object& kept, const json::object& other,
                   const WrittenBefore& written_before) {
  Joined out;
  const bool known = base != nullptr;
  const auto side = [&](const std::string& key, Value b, Value k, Value o) {
    const json::value absent;
    const auto before = [&](Value x, Value y) {
      return written_before && !same(x, y) && written_before(key, x ? *x : absent, y ? *y : absent);
    };
    return one_side(known, b, k, o, before(k, o), before(o, k));
  };

  // Top-level values in the kept side's order, then the other side's new ones.
  for (const auto& key : keys_of(kept, other)) {
    const Value k = kept.if_contains(key), o = other.if_contains(key), b = member(base, key);
    if (key == "nodes") {
      out.doc[key] = json::object();
    } else if (key == "rev") {
      if (k) out.doc[key] = *k;
    } else {
      join_key(out.doc, key, "m:" + key, k, o, side("m:" + key, b, k, o), out,
               [&]() -> json::value {
                 if (key == "links" && k->is_array() && o->is_array())
                   return join_links(b && b->is_array() ? &b->get_array() : nullptr, k->get_array(),
                                     o->get_array());
                 return *k;  // any other value both sides changed: the kept side's
               });
    }
  }

  json::object nodes;
  const auto& kn = core::fields::nodes(kept);
  const auto& on = core::fields::nodes(other);
  const auto* bn = known ? &core::fields::nodes(*base) : nullptr;
  for (const auto& id : keys_of(kn, on)) {
    const Value k = kn.if_contains(id), o = on.if_contains(id), b = member(bn, id);
    join_key(nodes, id, "n:" + id, k, o, side("n:" + id, b, k, o), out, [&]() -> json::value {
      const auto* ko = object_of(k);
      const auto* oo = object_of(o);
      if (!ko || !oo) return *k;
      bool clash = false;
      auto topic = join_topic(object_of(b), *ko, *oo, clash);
      if (clash) out.held[id] = *o;
      return topic;
    });
  }
  keep_parents(nodes, kn, on, bn, out);
  out.doc["nodes"] = std::move(nodes);
  return out;
}

}  // namespace vantorel::store
