#pragma once
// The past-exam sets: JSON files placed in `過去問` in the data home from outside the program.
// Read only; stateless.

#include "core/json.hpp"

#include <filesystem>
#include <optional>
#include <string_view>

namespace vantorel::store {

namespace fs = std::filesystem;
namespace json = boost::json;

// Every readable `*.json` object directly in the folder, by file name descending in code-point
// order, as {"id", "title", "source"}; broken files are left out. A missing folder gives [].
json::array list_past_exams(const fs::path& folder);

// The content of `<name>.json` in the folder, or nothing when there is no such regular file
// inside it. `name` is one file-name component: names holding a folder separator or a NUL,
// and files whose real location is outside the folder (a link out), are never read.
// Throws when the file exists but cannot be read or parsed.
std::optional<json::value> read_past_exam(const fs::path& folder, std::string_view name);

}  // namespace vantorel::store
