/*
 * Lists and reads the past-exam sets in one folder, without writing anything. list_past_exams
 * scans the folder, sorts the matching names descending and reads each through try_read_object, so
 * a file that fails to parse is silently skipped. read_past_exam loads one named set after
 * refusing names with separators or NUL and files that resolve outside the folder.
 */
#include "store/past_exams.hpp"

#include "core/files.hpp"
#include "core/layout.hpp"

#include <algorithm>
#include <vector>

namespace vantorel::store {

namespace {

std::optional<json::object> try_read_object(const fs::path& file) {
  try {
    auto value = core::parse_json(core::read_file(file));
    if (!value.is_object()) return std::nullopt;
    return std::move(value.get_object());
  } catch (const std::exception&) {
    return std::nullopt;  // a broken set is left out of the list without notice
  }
}

// Both paths are resolved through links, so a file whose real parent is another folder (a link
// out, or a nested path) gives false, as does any path that cannot be resolved.
bool inside(const fs::path& folder, const fs::path& file) {
  std::error_code ec;
  const auto real_folder = fs::canonical(folder, ec);
  if (ec) return false;
  const auto real_file = fs::canonical(file, ec);
  if (ec) return false;
  return real_file.parent_path() == real_folder;
}

}  // namespace

json::array list_past_exams(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // A scan error stops the loop quietly, so a missing or unreadable folder gives an empty list.
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.size() > 5 && name[0] != '.' && name.ends_with(layout::WORLD_EXTENSION))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end(), std::greater<>());  // byte order of UTF-8 = code points
  json::array list;
  for (const auto& name : names) {
    const auto doc = try_read_object(folder / name);
    if (!doc) continue;
    const std::string id = name.substr(0, name.size() - 5);
    json::object entry;
    entry["id"] = id;
    const auto* title = doc->if_contains("title");
    // A set without a title is listed under its id, and one without a source gets an empty string.
    entry["title"] = title ? *title : json::value(id);
    const auto* source = doc->if_contains("source");
    entry["source"] = source ? *source : json::value("");
    list.push_back(std::move(entry));
  }
  return list;
}

std::optional<json::value> read_past_exam(const fs::path& folder, std::string_view name) {
  if (name.find_first_of(std::string_view("/\\\0", 3)) != std::string_view::npos)
    return std::nullopt;
  const fs::path file = folder / (std::string(name) + std::string(layout::WORLD_EXTENSION));
  std::error_code ec;
  // is_regular_file follows links, so inside() is the check that keeps a link pointing out of the
  // folder from being read.
  if (!fs::is_regular_file(file, ec) || !inside(folder, file)) return std::nullopt;
  return core::parse_json(core::read_file(file));
}

}  // namespace vantorel::store
