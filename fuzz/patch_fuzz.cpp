// Patches applied to a world through the saver: the merge of patches made on older revisions,
// the change log, and whole saves and versions arriving from another device between them.
//
// The input is a JSON array. Its first item is the stored main world (null: no file yet); each
// further item is one step: a patch object, ["save", doc] (a whole save), ["file", doc] (the
// world file replaced by another device) or ["copy", doc] (a conflict copy put beside it).
//
// After each patch: a 200 answer is {ok, rev, merged} with a revision above every one handed
// out and `merged` exactly when its base was not the current revision; the file then holds the
// world the saver held with the patch applied, in the world-file form, is what GET /api/data
// answers, and is a world again when it was one. A refusal is a conflict naming the clashing
// keys or a patch of another form (or one removing the root), and leaves the file as it was. A
// world at the highest revision is refused any change; a stored document that is no object is
// refused as unreadable, and a whole save over it keeps it aside.

#include "fuzz_kit.hpp"

#include "store/saver.hpp"

#include <algorithm>

namespace fuzz {
namespace {

namespace store = vantorel::store;

constexpr std::size_t MAX_STEPS = 16;
constexpr std::int64_t TOP = store::MAX_REV;
constexpr std::string_view COPY_NAME = "data.sync-conflict-20260101-120000-ABCDEFG.json";

// True when some document in the input is at the highest revision.
bool at_top(const json::value& v) {
  if (store::rev_of(v) == TOP) return true;
  if (const auto* a = v.if_array()) return std::any_of(a->begin(), a->end(), at_top);
  if (const auto* o = v.if_object())
    return std::any_of(o->begin(), o->end(), [](const auto& kv) { return at_top(kv.value()); });
  return false;
}

class Run {
 public:
  // `top`: a document of the input is at the highest revision.
  Run(const json::value& stored, bool top) : top_(top) {
    if (!stored.is_null()) write(worlds_.main_file(), stored);
  }

  void step(const json::value& step) {
    try {
      take(step);
    } catch (const store::UnreadableWorld&) {
      // Only a stored document that is no world is refused unread.
      const auto text = file();
      FUZZ_CHECK(text && !(parsed(*text) && store::is_world_document(*parsed(*text))));
    }
  }

 private:
  void take(const json::value& step) {
    if (const auto* patch = step.if_object()) return apply(*patch);
    const auto* pair = step.if_array();
    if (!pair || pair->size() != 2 || !pair->at(0).is_string()) return;
    const auto& kind = pair->at(0).get_string();
    const auto& doc = pair->at(1);
    // Only what the route lets through reaches a whole save.
    if (kind == "save" && store::is_whole_world(doc)) return save(doc.get_object());
    if (kind == "file") write(worlds_.main_file(), doc);
    if (kind == "copy") write(worlds_.home() / COPY_NAME, doc);
    check_rev(saver_.state("main").at("rev"));  // takes in what arrived
  }

  static void write(const fs::path& file, const json::value& doc) {
    core::write_file_synced(file, core::write_world_json(doc));
  }

  // The current revision never goes back while the world is an object (a document of another
  // kind has none).
  std::int64_t check_rev(const json::value& current) {
    const auto rev = core::as_integer(current);
    FUZZ_CHECK(rev.has_value());
    if (held().is_object()) {
      FUZZ_CHECK(*rev >= rev_);
      rev_ = *rev;
    }
    return *rev;
  }

  // The world as the saver holds it, after taking in what arrived.
  json::value held() { return core::parse_json(saver_.answer("main")); }

  std::optional<std::string> file() const { return core::read_file_if_exists(worlds_.main_file()); }

  // Checks the stored file after a save that answered `rev`, and returns its document.
  json::value stored(std::int64_t rev) {
    FUZZ_CHECK(rev > rev_);  // no revision is handed out twice
    rev_ = rev;
    const auto text = file();
    FUZZ_CHECK(text.has_value());
    const auto doc = core::parse_json(*text);
    FUZZ_CHECK(core::write_world_json(doc) == *text);
    FUZZ_CHECK(store::rev_of(doc) == rev);
    FUZZ_CHECK(held() == doc);
    return doc;
  }

  void apply(const json::object& patch) {
    const auto rev_before = check_rev(saver_.current_rev("main"));
    const auto before = held();
    const auto file_before = file();
    core::Result<json::object> answer;
    answer = saver_.save_patch("main", patch);
    if (!answer) {
      check_refusal(answer.error(), patch, rev_before);
      FUZZ_CHECK(file() == file_before);
      return;
    }
    const auto& ok = *answer;
    FUZZ_CHECK(has_exactly(ok, {"ok", "rev", "merged"}) && ok.at("ok") == true);
    FUZZ_CHECK(ok.at("merged").is_bool() &&
               ok.at("merged").get_bool() == !base_is(patch, rev_before));
    const auto rev = core::as_integer(ok.at("rev"));
    FUZZ_CHECK(rev.has_value());
    const auto doc = stored(*rev);
    FUZZ_CHECK(doc == patched(before, patch, *rev));
    if (is_world(before)) FUZZ_CHECK(is_world(doc));
  }

  void save(const json::object& doc) {
    json::value before;
    try {
      check_rev(saver_.current_rev("main"));
      before = held();
    } catch (const store::UnreadableWorld&) {
      // What cannot be read is kept aside by the save, not read.
    }
    const auto rev = saver_.save("main", doc);
    if (!rev) {
      FUZZ_CHECK(top_ || rev_ >= TOP);
      return;
    }
    // A whole save keeps the stored world's intro and tour.
    json::object expected = doc;
    if (const auto* o = before.if_object(); o && !o->empty())
      for (const auto& key : store::KEEP_KEYS)
        if (const auto* kept = o->if_contains(key)) expected[key] = *kept;
    expected["rev"] = *rev;
    FUZZ_CHECK(stored(*rev) == expected);
  }

  // The patch's base is the revision `rev` (10.0 is 10; "10" is not).
  static bool base_is(const json::object& patch, std::int64_t rev) {
    const auto* base = patch.if_contains("base");
    if (!base) return false;
    if (const auto b = core::as_integer(*base)) return *b == rev;
    return base->is_double() && base->get_double() == static_cast<double>(rev);
  }

  // What a patch makes of `before`: whole topics and top-level values replaced or (null)
  // removed, `nodes`, `rev`, `intro` and `tour` never changed through `meta`.
  static json::value patched(json::value before, const json::object& patch, std::int64_t rev) {
    auto& doc = before.as_object();
    auto& nodes = doc["nodes"];
    if (nodes.is_null()) nodes = json::object();
    for (const auto& [id, topic] : part(patch, "nodes")) {
      if (topic.is_null())
        nodes.as_object().erase(id);
      else
        nodes.as_object()[id] = topic;
    }
    for (const auto& [key, value] : part(patch, "meta")) {
      if (key == "nodes" || key == "rev" || store::KEEP_KEYS.contains(std::string(key))) continue;
      if (value.is_null())
        doc.erase(key);
      else
        doc[key] = value;
    }
    doc["rev"] = rev;
    return before;
  }

  static const json::object& part(const json::object& patch, std::string_view key) {
    static const json::object none;
    const auto* p = patch.if_contains(key);
    return p && p->is_object() ? p->get_object() : none;
  }

  static bool is_part(const json::object& patch, std::string_view key) {
    const auto* p = patch.if_contains(key);
    return !p || p->is_null() || p->is_object();
  }

  // A conflict names the current revision and the clashing keys of the patch, in code-point
  // order; a patch of another form has a `nodes` or `meta` that is no object, or removes the root.
  void check_refusal(const core::Failure& f, const json::object& patch, std::int64_t rev) const {
    FUZZ_CHECK(is_error_answer(core::as_json(f)));
    if (f.kind == core::FailureKind::declined) {
      FUZZ_CHECK(top_ || rev >= TOP);  // no revision is left to give
      return;
    }
    if (f.kind == core::FailureKind::invalid) {
      const auto* root = part(patch, "nodes").if_contains("root");
      const bool form = is_part(patch, "nodes") && is_part(patch, "meta");
      FUZZ_CHECK(f.details.empty() && (!form || (root && root->is_null())));
      return;
    }
    FUZZ_CHECK(f.kind == core::FailureKind::conflict);
    FUZZ_CHECK(has_exactly(f.details, {"rev", "nodes", "meta"}) && f.details.at("rev") == rev);
    for (const auto key : {"nodes", "meta"}) {
      const auto* ids = f.details.at(key).if_array();
      FUZZ_CHECK(ids != nullptr);
      std::string previous;
      for (const auto& id : *ids) {
        FUZZ_CHECK(id.is_string() && part(patch, key).contains(id.get_string()));
        FUZZ_CHECK(&id == ids->begin() || previous < id.get_string());
        previous = id.get_string();
      }
    }
    FUZZ_CHECK(f.details.at("nodes").get_array().size() <= 50);
  }

  store::Worlds worlds_{Scratch::path()};
  store::Saver saver_{worlds_};
  const bool top_;
  std::int64_t rev_ = 0;  // the highest revision answered or seen so far
};

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  const auto input = parsed(as_text(data, size));
  if (!input || !input->is_array() || input->get_array().empty()) return 0;
  const auto& items = input->get_array();
  {
    Run run(items[0], at_top(*input));
    for (std::size_t i = 1; i < items.size() && i <= MAX_STEPS; ++i) run.step(items[i]);
  }
  Scratch::clear();
  return 0;
}
