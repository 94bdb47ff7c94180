#pragma once
// A snapshot of the process environment, taken once at initialisation; the only reader of the
// real environment. Immutable after construction, so it may be shared between threads.

#include <map>
#include <string>

namespace vantorel::platform {

class Environment {
 public:
  Environment() = default;
  explicit Environment(std::map<std::string, std::string> vars) : vars_(std::move(vars)) {}

  // The variables of this process, now.
  static Environment current();

  // The value of a variable, "" when it is unset.
  std::string get(const std::string& name) const;

 private:
  std::map<std::string, std::string> vars_;
};

// Sets a variable of this process (inherited by child processes). Only the window calls it, for
// the web engine, which reads its switches from the environment when it starts.
void set_environment(const std::string& name, const std::string& value);

}  // namespace vantorel::platform
