// The JSON reader on world documents and the world loader. The input is a world file's bytes.
// Both readers (the value reader and the answer-form reader) take or refuse the same texts;
// what is read is UTF-8, writes back in the world-file and the answer form, and reads again as
// the same value (numbers exactly); the world-file form is a fixed point, also when written by
// the writer that keeps the texts of topics; and a world file loads as its text reads when it
// holds an object, and is refused as unreadable otherwise.

#include "fuzz_kit.hpp"

#include "core/layout.hpp"
#include "store/world.hpp"

namespace fuzz {
namespace {

namespace store = vantorel::store;

// The bytes as the main world's file of a data home, loaded both ways: as a value and as the
// answer of GET /api/data.
void check_loader(std::string_view bytes, const std::optional<json::value>& value,
                  const std::optional<std::string>& compact) {
  static const store::Worlds worlds(Scratch::path());
  core::write_file_synced(worlds.main_file(), bytes);
  // Only a world document is read: anything else is refused as unreadable.
  const bool world = value && store::is_world_document(*value);
  try {
    const auto loaded = worlds.load("main");
    FUZZ_CHECK(world && loaded == *value);
  } catch (const store::UnreadableWorld&) {
    FUZZ_CHECK(!world);
  }
  // The answer form looks at the text only (the saver has read the world whole before).
  const bool object = value && value->is_object();
  try {
    const auto answer = worlds.load_answer("main");
    FUZZ_CHECK(object && answer == *compact);
  } catch (const store::UnreadableWorld&) {
    FUZZ_CHECK(!object);
  }
  fs::remove(worlds.main_file());
}

void check_writers(std::string_view text, const json::value& v, const std::string& compact) {
  FUZZ_CHECK(core::is_valid_utf8(text));
  FUZZ_CHECK(all_utf8(v));

  // The answer form: the same text whether written from the value or while reading, but for
  // keys given twice in one object, which the reader writes twice (the text is longer then).
  const auto once = core::write_compact_json(v);
  FUZZ_CHECK(core::parse_json(once) == v);
  FUZZ_CHECK(core::parse_json(compact) == v);
  FUZZ_CHECK(compact == once || compact.size() > once.size());
  FUZZ_CHECK(core::compact_json_text(once) == once);

  // The world-file form, from the value and from the writer that keeps topic texts, written
  // twice so that the second write uses the kept texts.
  const auto world = core::write_world_json(v);
  FUZZ_CHECK(core::parse_json(world) == v);
  FUZZ_CHECK(core::write_world_json(core::parse_json(world)) == world);
  core::WorldWriter writer;
  std::string written;
  writer.write(v, written);
  FUZZ_CHECK(written == world);
  writer.write(v, written);
  FUZZ_CHECK(written == world);
}

}  // namespace
}  // namespace fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz;
  const auto text = as_text(data, size);
  const auto value = parsed(text);
  std::optional<std::string> compact;
  try {
    compact = core::compact_json_text(text);
  } catch (const core::JsonError&) {
  }
  FUZZ_CHECK(value.has_value() == compact.has_value());
  if (value) check_writers(text, *value, *compact);
  check_loader(text, value, compact);
  return 0;
}
