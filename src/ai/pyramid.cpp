/*
 * Turns a node and its subtree into model prompts and reads the model's JSON answers back into
 * bounded results. conclude, check_pyramid, report and digest each decline an unknown node;
 * conclude and digest also decline one with nothing beneath or inside it. Each then fills a
 * template with an outline from Outline (plus the posts text for the digest), asks through the
 * given Ask, and hands the parsed object to a reader that caps lengths and counts. Outline indexes
 * children by parent id once, then walks depth first, giving each line the node's gist. Only
 * report writes, and only after a usable answer.
 */
#include "ai/pyramid.hpp"

#include "ai/posts_text.hpp"
#include "ai/prompt.hpp"
#include "core/fields.hpp"
#include "core/files.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "export/markdown.hpp"

#include <array>
#include <functional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace vantorel::ai {

namespace fields = core::fields;

namespace {

// Every template: placeholders {title} (CONCLUDE and REPORT: twice), {tree} and, in DIGEST,
// {posts}; every other brace is literal.
constexpr std::string_view CONCLUDE =
    R"TEMPLATE(次は、メモの地図の一部です。一番上の「{title}」の下に、理由や中身にあたるトピックが階層になって並んでいます。
下の階層の内容から、「{title}」について「つまり何が言えるのか」を、ピラミッドストラクチャーの考え方で導いてください。

ルール:
- conclusion: 下の内容から言える結論を1〜2文で。書かれていないことは足さない。言えることが弱ければ、そう正直に書く。
- points: 結論を支える理由を、下のトピックに沿って2〜5個（各40字以内）。
- 出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"conclusion": "...", "points": ["...", "..."]}

地図:
{tree}
)TEMPLATE";

// The ids the model may cite come from the [id=...] markers the outline writes; check_from keeps
// only those that are keys of the node map.
constexpr std::string_view CHECK =
    R"TEMPLATE(次は、メモの地図の一部です。一番上の「{title}」を頂点に、下に理由や根拠のトピックが階層になって並んでいます。
これをピラミッドストラクチャーとして点検し、直すとよいところを指摘してください。

見るところ:
- 理由不足: 上のトピック（結論）を支える下のトピックが足りない、または根拠（中身）が空っぽ
- 重なり: 同じ階層に、内容がかぶっているトピックがある（MECE でない）
- 漏れ: 同じ階層に、当然あるべき観点が抜けている
- 場違い: その階層・その親の下にあるのがおかしいトピック
- 結論なし: 下の内容はあるが、上で何が言いたいのかがはっきりしない

ルール:
- 本当に直す価値があるものだけ、最大6個。問題がなければ findings は空でよい。
- ids には関係するトピックの id を入れる（地図の [id=...] から）。
- message は何が問題か（50字以内）、suggest はどう直すとよいか（50字以内）。message と suggest にはトピックの id を書かず、題名で書く。
- overall はピラミッド全体の一言の評価（50字以内）。
- 出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"overall": "...", "findings": [{"type": "重なり", "ids": ["id1", "id2"], "message": "...", "suggest": "..."}]}

地図:
{tree}
)TEMPLATE";

// {title} gets the first line of the title, so the "# {title}" heading the model is told to write
// carries the same text as the opening sentence.
constexpr std::string_view REPORT =
    R"TEMPLATE(次は、メモの地図の一部です。一番上の「{title}」を頂点に、下に理由や根拠が階層になって並んでいます。
これを、上から順に読めば納得できる報告書（ピラミッドストラクチャー: 結論 → 理由 → 根拠）の形に書き直してください。

ルール:
- Markdown で書く。最初に「# {title}」、次に「## 結論」、続いて理由ごとに「## 理由1: ...」、その中に根拠を箇条書き。
- 地図に書かれている事実だけを使う。数字や固有名詞は変えない。書かれていないことは足さない。
- 根拠が足りないところは「（根拠が未記入）」と書く。
- 結論は、題名を繰り返すのではなく、下の内容から言えることを1〜2文で書く。言えることがなければ「（結論はまだ導けない: 理由）」と書く。
- 出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"markdown": "..."}

地図:
{tree}
)TEMPLATE";

// {posts} and {tree} receive NONE when the node has no posts or no children, so the model is told
// that part is empty rather than shown a blank.
constexpr std::string_view DIGEST =
    R"TEMPLATE(次は、メモ「{title}」の中身です。本文（書き込み）と、下の階層のトピック（理由や中身）があります。
両方を読んで、このトピックの「まとめ」を作ってください。ピラミッドストラクチャーの頂点になる結論です。

ルール:
- conclusion: 結局何が言えるのか・何が決まったのかを1〜2文で。書かれていないことは足さない。材料が足りなければ、そう正直に書く。
- points: 結論を支える要点を2〜5個（各40字以内）。下の階層がある場合は、そのトピックに沿って。
- 出力は次の JSON だけ。説明文やコードブロックの記号は付けない。
{"conclusion": "...", "points": ["...", "..."]}

本文:
{posts}

下の階層:
{tree}
)TEMPLATE";

// GIST_CAP cuts only a gist built from posts; a stored digest, conclusion or summary goes into the
// outline line at full length.
constexpr std::size_t GIST_CAP = 400;
constexpr std::size_t CONCLUSION_CAP = 300;
constexpr std::size_t POINT_COUNT = 5;
constexpr std::size_t POINT_CAP = 80;
constexpr std::size_t OVERALL_CAP = 100;
constexpr std::size_t FINDING_COUNT = 6;
constexpr std::size_t TYPE_CAP = 10;
constexpr std::size_t MESSAGE_CAP = 100;
constexpr std::string_view ROOT_ID = "root";
constexpr std::string_view NONE = "（なし）";
// The limit for one file name, which report_file measures in bytes with std::string::size.
constexpr std::size_t FILE_NAME_BYTES = 255;

// The text of a stored AI result: its `text` member (a bare value stands for itself).
std::string ai_text(const json::value& v) {
  return v.is_object() ? fields::text(v.get_object(), "text") : core::text_form(v);
}

// Joins the post texts after the "本文: " label. A non-object post, or one with empty text, shows as
// "[画像]": [{"text":"a"},{}] gives "本文: a ／ [画像]".
std::string posts_gist(const json::array& posts) {
  std::string out = "本文: ";
  for (std::size_t i = 0; i < posts.size(); ++i) {
    // 400 code points never take more than 1600 bytes: the rest would be cut anyway.
    if (out.size() >= GIST_CAP * 4) break;
    if (i > 0) out += " ／ ";
    const auto text = posts[i].is_object() ? fields::text(posts[i].get_object(), "text") : "";
    out += text.empty() ? "[画像]" : text;
  }
  return fields::cut(out, GIST_CAP);
}

// The first stored AI result that core::is_true accepts wins, in the order digest, conclusion,
// summary. Only without one do the posts give the gist, and a node with neither has an empty gist,
// so its outline line ends at the id.
std::string gist(const json::object& node) {
  constexpr std::array<std::pair<std::string_view, std::string_view>, 3> AI_RESULTS = {{
      {"digest", "まとめ: "},
      {"conclusion", "つまり: "},
      {"summary", "要約: "},
  }};
  for (const auto& [key, label] : AI_RESULTS) {
    const auto* v = node.if_contains(key);
    if (v && core::is_true(*v)) return std::string(label) + ai_text(*v);
  }
  const auto& posts = fields::posts(node);
  return posts.empty() ? std::string() : posts_gist(posts);
}

// Each run of white space becomes one space; nothing is trimmed.
std::string spaces_as_one(std::string_view s) {
  std::string out;
  std::size_t pos = 0;
  bool in_space = false;
  while (pos < s.size()) {
    const auto start = pos;
    // next_code_point moves pos past one whole code point, so a multibyte character is tested as a
    // whole and copied as its exact bytes: "a \n\tb" becomes "a b", and " x" stays " x".
    const bool space = core::is_space(core::next_code_point(s, pos));
    if (space && !in_space) out.push_back(' ');
    if (!space) out.append(s.substr(start, pos - start));
    in_space = space;
  }
  return out;
}

// One outline, built by a depth-first walk that stops once the limit is reached.
class Outline {
 public:
  // Each object node with a string parent is filed under that parent's id in the node map's order,
  // which sets the order children are walked in. The keys are views and the nodes are pointers
  // into `nodes`, so `nodes` must outlive the Outline.
  Outline(const json::object& nodes, std::size_t depth, std::size_t limit)
      : depth_(depth), limit_(limit) {
    for (const auto& [key, value] : nodes) {
      if (!value.is_object()) continue;
      const auto* parent = value.get_object().if_contains("parent");
      if (parent && parent->is_string())
        children_[std::string(parent->get_string())].emplace_back(key, &value.get_object());
    }
  }

  // out_ and length_ only grow, so tree_text builds a fresh Outline for each call.
  std::string text(std::string_view start, const json::object& node) {
    visit(start, node, 0);
    return fields::cut(out_, limit_);
  }

 private:
  void visit(std::string_view id, const json::object& node, std::size_t level) {
    // A line is appended whole even when it crosses the limit; the cut in text trims it
    // afterwards.
    if (length_ >= limit_) return;
    std::string line = (out_.empty() ? "" : "\n") + std::string(2 * level, ' ') + "- " +
                       fields::text(node, "title") + " [id=" + std::string(id) + "]";
    if (const auto g = gist(node); !g.empty()) line += " … " + spaces_as_one(g);
    length_ += core::code_point_count(line);
    out_ += line;
    // Children are visited only below depth_, so depth 3 gives lines down to level 3, the
    // great-grandchildren of the start. This bound also ends the recursion if parent links form a
    // loop.
    if (level >= depth_) return;
    const auto children = children_.find(std::string(id));
    if (children == children_.end()) return;
    for (const auto& [child_id, child] : children->second) visit(child_id, *child, level + 1);
  }

  std::size_t depth_, limit_;
  std::unordered_map<std::string, std::vector<std::pair<std::string_view, const json::object*>>>
      children_;
  std::string out_;
  std::size_t length_ = 0;  // code points in out_
};

// whole keeps the full title; first_line keeps only its first line, for the report's prompt and
// file name.
enum class TitleForm { whole, first_line };

// The title shown to the model by conclude, check and report.
std::string shown_title(const json::object& node, std::string_view id, TitleForm form) {
  // The root id shows as "トップ" whatever title it stores.
  if (id == ROOT_ID) return "トップ";
  const auto title = fields::text(node, "title");
  return form == TitleForm::whole ? title : std::string(fields::first_line(title));
}

// Uses the same parent test as the Outline constructor, an object node whose string parent equals
// id, scanning the whole map on each call.
bool has_children(const json::object& nodes, std::string_view id) {
  for (const auto& [key, value] : nodes) {
    if (!value.is_object()) continue;
    const auto* parent = value.get_object().if_contains("parent");
    if (parent && parent->is_string() && parent->get_string() == id) return true;
  }
  return false;
}

// An unknown id reads as an empty object, so the prompt builders still return text for it; the
// four operations check the id before building.
const json::object& node_at(const json::object& nodes, std::string_view id) {
  static const json::object no_fields;
  const auto* node = fields::node(nodes, id);
  return node ? *node : no_fields;
}

std::string outline_prompt(std::string_view tmpl, const json::object& nodes, std::string_view id,
                           TitleForm form, std::size_t depth) {
  const auto& node = node_at(nodes, id);
  return fill_prompt(tmpl, {{"title", shown_title(node, id, form)},
                            {"tree", tree_text(nodes, id, depth, TREE_LIMIT)}});
}

// Keeps points in the given order, each as text cut to POINT_CAP. Entries that core::is_true
// rejects are skipped and take none of the POINT_COUNT places, so seven points with one rejected
// among the first five still yield five.
json::array points(const json::object& answer) {
  json::array out;
  for (const auto& point : fields::list(answer, "points")) {
    if (out.size() == POINT_COUNT) break;
    if (!core::is_true(point)) continue;
    out.push_back(json::string(fields::cut(core::text_form(point), POINT_CAP)));
  }
  return out;
}

// Keeps, in the given order and with repeats, each id that is a string and a key of the node map;
// other entries are dropped.
json::array known_ids(const json::object& finding, const json::object& nodes) {
  json::array out;
  for (const auto& id : fields::list(finding, "ids"))
    if (id.is_string() && nodes.contains(id.get_string())) out.push_back(id);
  return out;
}

// Each kept finding gets all four members, missing ones as whatever text fields::text yields, so
// every finding has one shape.
json::object finding(const json::object& f, const json::object& nodes) {
  return json::object{{"type", fields::cut(fields::text(f, "type"), TYPE_CAP)},
                      {"ids", known_ids(f, nodes)},
                      {"message", fields::cut(fields::text(f, "message"), MESSAGE_CAP)},
                      {"suggest", fields::cut(fields::text(f, "suggest"), MESSAGE_CAP)}};
}

// A name beside `file` that no other thread is writing at the same time.
fs::path temporary_for(const fs::path& file) {
  const auto thread = std::hash<std::thread::id>{}(std::this_thread::get_id());
  return layout::part_of(file.parent_path() / (".report-" + std::to_string(thread)));
}

// The node for an operation; declined for an id the world lacks.
core::Result<const json::object*> find_topic(const json::object& nodes, std::string_view id) {
  // check_pyramid, report and digest share this missing_topic refusal.
  if (const auto* node = fields::node(nodes, id)) return node;
  return core::declined(core::FailureCode::missing_topic, "トピックが見つかりません");
}

// The model's answer read by `read`, or the failure carrying the model's message.
template <typename Read>
core::Result<json::object> asked(const Ask& ask, const std::string& prompt, Read read) {
  // All four operations ask with the "sonnet" alias. A failed ask is passed on unchanged, and
  // `read` sees the parsed object only on success.
  const auto result = ask(prompt, "sonnet");
  if (!result) return result.error();
  return read(*result);
}

}  // namespace

// The start goes through node_at, so an unknown start still yields its own line, with an empty
// title.
std::string tree_text(const json::object& nodes, std::string_view start, std::size_t depth,
                      std::size_t limit) {
  return Outline(nodes, depth, limit).text(start, node_at(nodes, start));
}

std::string conclude_prompt(const json::object& nodes, std::string_view id) {
  return outline_prompt(CONCLUDE, nodes, id, TitleForm::whole, TREE_DEPTH);
}

std::string check_prompt(const json::object& nodes, std::string_view id) {
  return outline_prompt(CHECK, nodes, id, TitleForm::whole, TREE_DEPTH);
}

// The report sees one level deeper than conclude and check, and only the title's first line.
std::string report_prompt(const json::object& nodes, std::string_view id) {
  return outline_prompt(REPORT, nodes, id, TitleForm::first_line, REPORT_TREE_DEPTH);
}

// Shows the node's whole title even for the root, and fills {tree} only when the node has
// children, using the default depth and limit. Up to POSTS_TEXT_LIMIT characters of posts and
// TREE_LIMIT characters of tree can both go in.
std::string digest_prompt(const json::object& nodes, std::string_view id) {
  const auto& node = node_at(nodes, id);
  auto posts = posts_text(node, POSTS_TEXT_LIMIT);
  return fill_prompt(
      DIGEST, {{"title", fields::text(node, "title")},
               {"posts", posts.empty() ? std::string(NONE) : std::move(posts)},
               {"tree", has_children(nodes, id) ? tree_text(nodes, id) : std::string(NONE)}});
}

// Trimming comes before the cut, so leading and trailing white space does not use up the 300
// characters.
json::object conclusion_from(const json::object& answer) {
  const auto conclusion = fields::text(answer, "conclusion");
  return json::object{{"conclusion", fields::cut(core::trim(conclusion), CONCLUSION_CAP)},
                      {"points", points(answer)}};
}

// The six places count entries of the list, not kept findings: a non-object among the first six
// uses a place, so [1, f1, …, f6] yields five findings.
json::object check_from(const json::object& answer, const json::object& nodes) {
  json::array findings;
  const auto& given = fields::list(answer, "findings");
  for (std::size_t i = 0; i < given.size() && i < FINDING_COUNT; ++i)
    if (given[i].is_object()) findings.push_back(finding(given[i].get_object(), nodes));
  return json::object{{"overall", fields::cut(fields::text(answer, "overall"), OVERALL_CAP)},
                      {"findings", std::move(findings)}};
}

std::optional<std::string> report_text_from(const json::object& answer) {
  const auto markdown = fields::text(answer, "markdown");
  const auto text = core::trim(markdown);
  if (text.empty()) return std::nullopt;
  return std::string(text);
}

fs::path report_file(const fs::path& folder, std::string_view title, std::time_t now) {
  // The suffix is 19 bytes: "_", 15 for YYYY-MM-DD_HHMM, then ".md". Two reports on the same title
  // within one minute get the same path.
  const auto suffix = "_" + core::format_local(now, "%Y-%m-%d_%H%M") + ".md";
  // safe_name leaves no separator, so the name is one entry directly inside `folder`. Sixty
  // characters of four bytes would pass what a file name may hold: drop whole characters.
  auto name = export_::safe_name(title);
  // Each pass drops one whole code point, leaving at most 236 bytes for the name: a name of 60
  // four-byte characters (240 bytes) loses one character and ends at 236.
  while (name.size() + suffix.size() > FILE_NAME_BYTES)
    name = fields::cut(name, core::code_point_count(name) - 1);
  return folder / (name + suffix);
}

std::string text_file_bytes(std::string_view text, platform::Os os) {
  if (os != platform::Os::windows) return std::string(text);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Only a line feed not already preceded by a CR gains one, so existing CR LF pairs stay
    // single: "a\r\nb\nc" becomes "a\r\nb\r\nc". A lone CR is left as it is.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
    out.push_back(text[i]);
  }
  return out;
}

core::Result<json::object> conclude(const json::value& world, std::string_view id, const Ask& ask) {
  const auto& nodes = fields::nodes(world);
  // An unknown id and a node without children are declined alike, with too_little and the same
  // message.
  if (!fields::node(nodes, id) || !has_children(nodes, id))
    return core::declined(core::FailureCode::too_little, "下の階層にトピックがありません");
  return asked(ask, conclude_prompt(nodes, id), conclusion_from);
}

core::Result<json::object> check_pyramid(const json::value& world, std::string_view id,
                                         const Ask& ask) {
  const auto& nodes = fields::nodes(world);
  // Only existence is checked, so a leaf can be checked; its outline is its own single line.
  if (const auto found = find_topic(nodes, id); !found) return found.error();
  return asked(ask, check_prompt(nodes, id),
               [&](const json::object& answer) { return check_from(answer, nodes); });
}

core::Result<json::object> report(const json::value& world, std::string_view id, const Ask& ask,
                                  const ReportPlace& place) {
  const auto& nodes = fields::nodes(world);
  const auto found = find_topic(nodes, id);
  if (!found) return found.error();
  const auto& node = **found;
  return asked(
      ask, report_prompt(nodes, id), [&](const json::object& answer) -> core::Result<json::object> {
        const auto text = report_text_from(answer);
        if (!text)
          return core::declined(core::FailureCode::unusable_answer, "報告書を作れませんでした");
        // The folder is made only once the answer holds a report, so a failed ask or an empty
        // report writes nothing.
        fs::create_directories(place.folder);
        // The file is named from the same first-line title the model was shown, "トップ" for the
        // root.
        const auto file =
            report_file(place.folder, shown_title(node, id, TitleForm::first_line), place.now);
        core::replace_file(file, temporary_for(file), text_file_bytes(*text, place.os));
        // The returned markdown keeps plain line feeds; only the saved bytes get CR LF on Windows.
        return json::object{{"markdown", *text}, {"path", file.string()}};
      });
}

core::Result<json::object> digest(const json::value& world, std::string_view id, const Ask& ask) {
  const auto& nodes = fields::nodes(world);
  const auto found = find_topic(nodes, id);
  if (!found) return found.error();
  // Either posts or children are enough; only a node with neither is declined before asking.
  if (fields::posts(**found).empty() && !has_children(nodes, id))
    return core::declined(core::FailureCode::too_little,
                          "まとめる中身がありません（本文も下の階層も空です）");
  return asked(ask, digest_prompt(nodes, id), conclusion_from);
}

}  // namespace vantorel::ai
