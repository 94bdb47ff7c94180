/*
 * Writes a world document out as a folder tree of Markdown files and copies the pictures they
 * show. write_markdown names and creates the export folder, then builds an Exporter, which first
 * indexes every node by object address (id, file name, children by parent id, links by either end)
 * and then walks depth first from the children of "root". Each node becomes "<name>.md", and a
 * node with children also gets a folder of the same name for them. Everything works on the one
 * document passed in, so its objects must outlive the Exporter.
 */
#include "export/markdown.hpp"

#include "core/fields.hpp"
#include "core/json.hpp"
#include "core/layout.hpp"
#include "core/text.hpp"
#include "core/time.hpp"
#include "store/world.hpp"

#include <boost/json.hpp>

#include <cerrno>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>
#include <system_error>
#include <unordered_map>
#include <vector>

namespace vantorel::export_ {

namespace fields = core::fields;

namespace {

constexpr std::size_t NAME_CAP = 60;
// The explicit length keeps the embedded NUL inside the view, where construction from the bare
// literal would stop at it.
constexpr std::string_view PATH_CHARACTERS = std::string_view("\\/:*?\"<>|\n\r\t\0", 14);
// The range of a JavaScript date, so any `at` the page can send has a local time.
constexpr double LONGEST_MS = 8.64e15;

std::string replace_path_characters(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (PATH_CHARACTERS.find(c) != std::string_view::npos) c = ' ';
  return out;
}

std::string last_component(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// The last four characters of an id, path characters made harmless like a name's.
std::string id_suffix(std::string_view id) {
  const std::size_t n = core::code_point_count(id);
  // Fewer than four characters keeps the whole id, so "abc" gives "abc" and "n-12345" gives
  // "2345".
  return replace_path_characters(id.substr(core::byte_offset(id, n < 4 ? 0 : n - 4)));
}

std::string local_minute(const json::value& at) {
  double ms = 0;
  if (const auto i = core::as_integer(at))
    ms = static_cast<double>(*i);
  else if (at.is_double())
    ms = at.get_double();
  // A missing, non-numeric, infinite or out-of-range `at` falls back to 0, the epoch, so the line
  // still has a time.
  if (!std::isfinite(ms) || std::fabs(ms) > LONGEST_MS) ms = 0;
  // floor rounds toward earlier seconds, also before the epoch: 1500 ms gives second 1, and -1 ms
  // gives second -1 rather than 0.
  return core::format_local(static_cast<std::time_t>(std::floor(ms / 1000)), "%Y-%m-%d %H:%M");
}

std::string join_lines(const std::vector<std::string>& lines) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out.push_back('\n');
    out += lines[i];
  }
  return out;
}

void write_text_file(const fs::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
  // Closing flushes the buffer, so testing the stream afterwards also catches failures of the
  // final write; EIO stands in when errno was left at 0.
  out.close();
  if (!out)
    throw std::system_error(errno ? errno : EIO, std::generic_category(), "write " + path.string());
}

bool is_inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_relative(folder);
  // An empty result means no relative path could be formed, as with different roots; a leading
  // ".." means the path climbs out of the folder.
  return !relative.empty() && *relative.begin() != "..";
}

// One end of a link as seen from a node.
struct LinkEnd {
  std::string other;
  std::string kind;
  // Either "→" (this node is the link's a) or "←" (this node is its b).
  std::string_view arrow;
};

// One export: the world's indexes and where pictures come from and go to.
class Exporter {
 public:
  Exporter(const json::object& world, const ExportPlaces& places, fs::path folder)
      : places_(places), folder_(std::move(folder)), nodes_(fields::nodes(world)) {
    index_nodes();
    if (const auto* links = world.if_contains("links"); links && links->is_array())
      index_links(links->get_array());
  }

  // Writes every child of the root, depth first, into the export folder.
  void write_tree() {
    // Marking the root as written means a parent chain that loops back to it ends there instead of
    // writing the root.
    if (const auto* root = find("root")) written_.insert(root);  // the root is never written
    for (const auto* child : children("root")) write_node(folder_, *child);
  }

 private:
  void index_nodes() {
    for (const auto& [key, value] : nodes_) {
      const auto* node = value.if_object();
      if (!node) continue;
      // A node without an "id" uses its key in the nodes object. Both maps are keyed by the
      // object's address, which holds only while the document is untouched.
      ids_[node] = fields::string_or(*node, "id", std::string(key));
      names_[node] = node_name(*node, ids_[node]);
      // Nodes are grouped under the text of their parent, so only nodes whose parent chain reaches
      // "root" are ever written.
      children_[fields::text(*node, "parent")].push_back(node);
    }
  }

  void index_links(const json::array& links) {
    for (const auto& value : links) {
      const auto* link = value.if_object();
      if (!link) continue;
      const auto a = fields::text(*link, "a"), b = fields::text(*link, "b");
      const auto kind = fields::text(*link, "kind");
      links_[a].push_back({b, kind, "→"});
      // Each link is recorded at both ends, so both files list it, with opposite arrows.
      links_[b].push_back({a, kind, "←"});
    }
  }

  static std::string node_name(const json::object& node, const std::string& id) {
    std::string first_line = fields::text(node, "title");
    first_line = first_line.substr(0, first_line.find('\n'));
    if (first_line.empty() && core::is_true(fields::value(node, "img"))) first_line = "画像";
    // Only the first line of the title is used, and the id suffix tells apart topics whose titles
    // match: title "Trip\nday 2" with id "n-12345" gives "Trip (2345)".
    return safe_name(first_line) + " (" + id_suffix(id) + ")";
  }

  const json::object* find(const std::string& key) const { return fields::node(nodes_, key); }

  const std::vector<const json::object*>& children(const std::string& id) const {
    static const std::vector<const json::object*> none;
    const auto it = children_.find(id);
    return it == children_.end() ? none : it->second;
  }

  void write_node(const fs::path& folder, const json::object& node) {
    // A parent chain that loops back never writes a node twice.
    if (!written_.insert(&node).second) return;
    const auto& name = names_.at(&node);
    // The file is written before its children's folder exists, so a failure here leaves no empty
    // child folder behind.
    write_text_file(folder / (name + ".md"), join_lines(file_lines(node)));
    const auto& kids = children(ids_.at(&node));
    if (kids.empty()) return;
    fs::create_directories(folder / name);
    for (const auto* kid : kids) write_node(folder / name, *kid);
  }

  std::vector<std::string> file_lines(const json::object& node) {
    std::vector<std::string> lines;
    const auto title = fields::text(node, "title");
    // The sections follow in a fixed order, each closed by an empty line: heading, picture, video,
    // links, children, the three AI blocks, then posts.
    lines.insert(lines.end(), {"# " + (title.empty() ? std::string("画像") : title), ""});
    if (core::is_true(fields::value(node, "img")))
      lines.insert(lines.end(), {picture_line(fields::text(node, "img")), ""});
    if (core::is_true(fields::value(node, "yt"))) lines.insert(lines.end(), {video_line(node), ""});
    link_block(ids_.at(&node), lines);
    child_block(ids_.at(&node), lines);
    ai_block(fields::value(node, "digest"), "## まとめ（AI）", lines);
    ai_block(fields::value(node, "conclusion"), "## つまり（下の階層から・AI）", lines);
    ai_block(fields::value(node, "summary"), "## 要約（AI）", lines);
    post_block(fields::value(node, "posts"), lines);
    return lines;
  }

  std::string video_line(const json::object& node) const {
    std::string base = places_.video_base;
    while (base.ends_with('/')) base.pop_back();
    std::string line = "▶ " + base + "/watch?v=" + fields::text(node, "yt");
    // With "ytT" set to 90 the line ends "&t=90s".
    if (core::is_true(fields::value(node, "ytT"))) line += "&t=" + fields::text(node, "ytT") + "s";
    return line;
  }

  void link_block(const std::string& id, std::vector<std::string>& lines) const {
    const auto it = links_.find(id);
    if (it == links_.end()) return;
    std::vector<std::string> block;
    for (const auto& end : it->second) {
      const auto* other = find(end.other);
      // Links to ids without a node are skipped, and when none remain the heading is left out too.
      if (!other) continue;
      const std::string label = end.kind == "derive" ? "派生" : "つながり";
      block.push_back("- " + label + " " + std::string(end.arrow) + " [[" + names_.at(other) +
                      "]]");
    }
    if (block.empty()) return;
    lines.push_back("## つながり");
    lines.insert(lines.end(), block.begin(), block.end());
    lines.push_back("");
  }

  void child_block(const std::string& id, std::vector<std::string>& lines) const {
    const auto& kids = children(id);
    if (kids.empty()) return;
    lines.push_back("## 中にあるトピック");
    for (const auto* kid : kids) lines.push_back("- [[" + names_.at(kid) + "]]");
    lines.push_back("");
  }

  static void ai_block(const json::value& value, const char* heading,
                       std::vector<std::string>& lines) {
    if (!core::is_true(value)) return;
    lines.push_back(heading);
    const auto* obj = value.if_object();
    // An object gives its "text" field and any "points" as bullets; any other truthy value is
    // written in its text form.
    lines.push_back(obj ? fields::text(*obj, "text") : core::text_form(value));
    const auto* points = obj ? obj->if_contains("points") : nullptr;
    if (points && points->is_array())
      for (const auto& point : points->get_array()) lines.push_back("- " + core::text_form(point));
    lines.push_back("");
  }

  void post_block(const json::value& posts, std::vector<std::string>& lines) {
    const auto* list = posts.if_array();
    if (!list || list->empty()) return;
    lines.insert(lines.end(), {"## 本文", ""});
    for (const auto& value : *list) {
      static const json::object no_fields;
      const auto* post = value.if_object();
      // Entries that are not objects still give an author line, with the default author and the
      // epoch time.
      post_lines(post ? *post : no_fields, lines);
    }
  }

  void post_lines(const json::object& post, std::vector<std::string>& lines) {
    const auto& by = fields::value(post, "by");
    // A missing or false "by" and the value "me" each map to a fixed label; any other value is
    // shown in its text form.
    const std::string who = !core::is_true(by)            ? "相手"
                            : core::text_form(by) == "me" ? "自分"
                                                          : core::text_form(by);
    const std::string star = core::is_true(fields::value(post, "star")) ? " ★" : "";
    lines.push_back("**" + who + "**（" + local_minute(fields::value(post, "at")) + "）" + star);
    if (core::is_true(fields::value(post, "note")))
      lines.push_back("> 経緯（AI が振り分け）: " + fields::text(post, "note"));
    if (core::is_true(fields::value(post, "img")))
      lines.push_back(picture_line(fields::text(post, "img")));
    if (core::is_true(fields::value(post, "text"))) lines.push_back(fields::text(post, "text"));
    lines.push_back("");
  }

  // The picture line of a reference, after copying its file into the export's own pictures
  // folder when it has one.
  std::string picture_line(const std::string& reference) {
    const auto name = last_component(reference);
    if (const auto source = picture_source(reference)) {
      const auto images = folder_ / layout::IMAGES;
      fs::create_directories(images);
      // Copies are named by the last path component alone and overwrite an earlier copy of that
      // name.
      fs::copy_file(*source, images / name, fs::copy_options::overwrite_existing);
    }
    // The line is written even when nothing could be copied, so the Markdown keeps the reference.
    return "![](images/" + name + ")";
  }

  // The regular file a reference names inside the attachments folder ("gimg/…") or the data
  // home (anything else); nothing for absolute paths, "..", or links that lead elsewhere.
  std::optional<fs::path> picture_source(const std::string& reference) const {
    // A NUL would cut the path short in the filesystem calls, so such a reference is refused
    // first.
    if (reference.find('\0') != std::string::npos) return std::nullopt;
    fs::path base, relative;
    if (reference.starts_with("gimg/")) {
      base = places_.gimg;
      // Only the last component is kept for attachments, so "gimg/a/b.png" is looked up as "b.png"
      // directly inside the attachments folder.
      relative = last_component(reference);
    } else {
      base = places_.home;
      relative = reference;
    }
    if (relative.empty() || relative.has_root_path()) return std::nullopt;
    for (const auto& part : relative)
      if (part == "..") return std::nullopt;
    std::error_code ec;
    const auto canonical_base = fs::canonical(base, ec);
    if (ec) return std::nullopt;
    // Canonicalising resolves symbolic links, so a link inside the folder that points outside
    // fails the containment test below.
    const auto file = fs::canonical(canonical_base / relative, ec);
    if (ec || !is_inside(file, canonical_base) || !fs::is_regular_file(file, ec))
      return std::nullopt;
    return file;
  }

  const ExportPlaces& places_;
  const fs::path folder_;
  const json::object& nodes_;
  std::unordered_map<const json::object*, std::string> ids_;
  std::unordered_map<const json::object*, std::string> names_;
  std::unordered_map<std::string, std::vector<const json::object*>> children_;
  std::unordered_map<std::string, std::vector<LinkEnd>> links_;
  std::set<const json::object*> written_;
};

}  // namespace

std::string safe_name(std::string_view title) {
  const auto replaced = replace_path_characters(title);
  const auto trimmed = core::trim(replaced);
  if (trimmed.empty()) return "無題";
  return std::string(core::cut(trimmed, NAME_CAP));
}

json::object write_markdown(const json::value& world, const ExportPlaces& places, std::time_t now) {
  static const json::object no_fields;
  const auto& doc = world.is_object() ? world.get_object() : no_fields;
  std::string name = fields::text(doc, "name");
  if (name.empty()) name = "最初の世界";
  const auto folder = layout::exports(places.home) /
                      (safe_name(name) + "_" + core::format_local(now, "%Y-%m-%d_%H%M"));
  // True only when this call created the folder; a folder reused from an export in the same minute
  // is never removed.
  const bool made_here = fs::create_directories(folder);
  try {
    Exporter(doc, places, folder).write_tree();
  } catch (...) {
    // A half-written export is no export: it goes again (an earlier one of the same minute,
    // which it was overwriting, stays as far as it got).
    std::error_code ignored;
    // Removal errors are ignored so that the original exception is the one rethrown.
    if (made_here) fs::remove_all(folder, ignored);
    throw;
  }
  return json::object{{"path", folder.string()}, {"count", store::topic_count(world)}};
}

}  // namespace vantorel::export_
