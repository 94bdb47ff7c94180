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

// The one value of a key after a three-way look: what one side changed wins; nothing when both
// changed it (the caller joins them).
std::optional<Value> one_sided(bool base_known, Value base, Value kept, Value other, bool kept_lags) {
  if (same(kept, other)) return kept;
  if (kept_lags) return other;
  if (base_known && same(kept, base)) return other;
  if (base_known && same(other, base)) return kept;
  // A deletion never wins over a change, and without a base nothing is deleted.
  if (!kept) return other;
  if (!other) return kept;
  return std::nullopt;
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
  std::stable_sort(all.begin(), all.end(), [&](const auto& a, const auto& b) { return at(a) < at(b); });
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
json::object join_topic(const json::object* base, const json::object& kept, const json::object& other, bool& clash) {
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
    } else if (const auto one = one_sided(base != nullptr, b, k, o, false)) {
      if (*one) out[key] = **one;
    } else {
      clash = true;
      out[key] = *k;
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
      if (!same(a.if_contains(kv.key()), b.if_contains(kv.key()))) keys.insert("n:" + std::string(kv.key()));
  for (const auto* side : {&from, &to})
    for (const auto& kv : *side)
      if (kv.key() != "nodes" && kv.key() != "rev" && !same(from.if_contains(kv.key()), to.if_contains(kv.key())))
        keys.insert("m:" + std::string(kv.key()));
  return keys;
}

Joined join_worlds(const json::object* base, const json::object& kept, const json::object& other,
                   const KeptLags& kept_lags) {
  Joined out;
  const bool known = base != nullptr;
  const auto lags = [&](const std::string& key, Value k, Value o) { return kept_lags && k && o && kept_lags(key, *k, *o); };

  // Top-level values in the kept side's order, then the other side's new ones.
  for (const auto& key : keys_of(kept, other)) {
    const Value k = kept.if_contains(key), o = other.if_contains(key), b = member(base, key);
    if (key == "nodes" || key == "rev") {
      if (k || key == "nodes") out.doc[key] = key == "rev" ? *k : json::value(json::object());
      continue;
    }
    if (const auto one = one_sided(known, b, k, o, lags("m:" + key, k, o))) {
      if (*one) out.doc[key] = **one;
    } else if (key == "links" && k->is_array() && o->is_array()) {
      out.doc[key] = join_links(b && b->is_array() ? &b->get_array() : nullptr, k->get_array(), o->get_array());
    } else {
      out.doc[key] = *k;  // any other value both sides changed: the kept side's
    }
  }

  json::object nodes;
  const auto& kn = core::fields::nodes(kept);
  const auto& on = core::fields::nodes(other);
  const auto* bn = known ? &core::fields::nodes(*base) : nullptr;
  for (const auto& id : keys_of(kn, on)) {
    const Value k = kn.if_contains(id), o = on.if_contains(id), b = member(bn, id);
    if (const auto one = one_sided(known, b, k, o, lags("n:" + id, k, o))) {
      if (*one) nodes[id] = **one;
      continue;
    }
    const auto* ko = object_of(k);
    const auto* oo = object_of(o);
    if (!ko || !oo) {
      nodes[id] = *k;
      continue;
    }
    bool clash = false;
    nodes[id] = join_topic(object_of(b), *ko, *oo, clash);
    if (clash) out.held[id] = *o;
  }
  out.doc["nodes"] = std::move(nodes);
  out.unlike_other = changed_keys(other, out.doc);
  out.unlike_kept = changed_keys(kept, out.doc);
  return out;
}

}  // namespace vantorel::store
