// vantorel-world-gen [topics] [out-file]
// Writes a generated world (see make_world.hpp) in the world-file form, to out-file or to the
// standard output. The same topic count always gives the same bytes.

#include "core/files.hpp"
#include "core/json.hpp"
#include "make_world.hpp"

#include <charconv>
#include <cstdio>
#include <exception>
#include <string>
#include <string_view>

namespace {

// Prints to the standard error and returns exit status 2, used both for help and for bad
// arguments.
int usage() {
  std::fputs(
      "usage: vantorel-world-gen [topics] [out-file]\n"
      "  topics    number of topics below root (default 20000)\n"
      "  out-file  where to write the world file (default: standard output)\n",
      stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // More than two arguments is an error.
  if (argc > 3) return usage();
  std::size_t topics = vantorel::bench::DEFAULT_TOPICS;
  if (argc >= 2) {
    const std::string_view arg = argv[1];
    if (arg == "-h" || arg == "--help") return usage();
    // from_chars rejects signs, spaces and empty text, and the end check rejects trailing
    // characters such as "20000x".
    const auto [end, ec] = std::from_chars(arg.data(), arg.data() + arg.size(), topics);
    if (ec != std::errc{} || end != arg.data() + arg.size()) return usage();
  }
  try {
    const auto text = vantorel::core::write_world_json(vantorel::bench::make_world(topics));
    // With an out-file the text is written through write_file_synced, otherwise to the standard
    // output.
    if (argc == 3) {
      vantorel::core::write_file_synced(argv[2], text);
    } else if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size() ||
               std::fflush(stdout) != 0) {
      std::perror("vantorel-world-gen: write");
      return 1;
    }
    // The report goes to the standard error, so piped standard output carries only the world.
    std::fprintf(stderr, "vantorel-world-gen: %zu topics, %zu bytes (%.2f MB)\n", topics,
                 text.size(), static_cast<double>(text.size()) / 1e6);
  } catch (const std::exception& e) {
    // Failures from generation or from the file write end with status 1.
    std::fprintf(stderr, "vantorel-world-gen: %s\n", e.what());
    return 1;
  }
  return 0;
}
