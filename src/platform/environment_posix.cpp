/*
 * Copies the process's environ array once into a name-to-value map that get answers from;
 * set_environment changes the live environment through setenv, which a snapshot already taken does
 * not see.
 */
#include "platform/environment.hpp"

#include <cstdlib>

extern char** environ;

namespace vantorel::platform {

Environment Environment::current() {
  std::map<std::string, std::string> vars;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    const auto eq = entry.find('=');
    // Entries lacking '=' are dropped, and emplace keeps the first of duplicate names.
    if (eq != std::string::npos) vars.emplace(entry.substr(0, eq), entry.substr(eq + 1));
  }
  return Environment(std::move(vars));
}

std::string Environment::get(const std::string& name) const {
  const auto it = vars_.find(name);
  return it == vars_.end() ? std::string() : it->second;
}

void set_environment(const std::string& name, const std::string& value) {
  ::setenv(name.c_str(), value.c_str(), 1);
}

}  // namespace vantorel::platform
