#pragma once
// Where the running program lives. Stateless.

#include <filesystem>

namespace vantorel::platform {

// The absolute path of the running executable. Throws std::system_error when it cannot be told.
std::filesystem::path executable_path();

// The program folder: `../share/vantorel` beside the executable's folder, as installed and in
// the build tree alike.
std::filesystem::path program_folder();

}  // namespace vantorel::platform
