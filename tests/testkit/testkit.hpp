#pragma once
// Helpers for tests that run the real programs: temporary folders, a child process with its
// own environment, and an HTTP client that sends exact bytes over a real socket.

#include "core/failure.hpp"
#include "core/json.hpp"

#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace testkit {

namespace fs = std::filesystem;

// A result as the page reads it: the value, or {"error": message, ...} for a failure.
template <class T>
boost::json::value shown(const vantorel::core::Result<T>& r) {
  return r ? boost::json::value(*r) : boost::json::value(vantorel::core::as_json(r.error()));
}

// The build tree's bin/ and share/vantorel/.
fs::path bin_dir();
fs::path share_dir();

// A fresh folder, removed with everything in it at the end of its scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const fs::path& p) const { return path_ / p; }

 private:
  fs::path path_;
};

// A variable of this process's environment set (or, without a value, unset) for the scope;
// what was there before is put back at its end.
class ScopedVariable {
 public:
  ScopedVariable(std::string name, std::optional<std::string> value);
  ~ScopedVariable();
  ScopedVariable(const ScopedVariable&) = delete;
  ScopedVariable& operator=(const ScopedVariable&) = delete;

 private:
  std::string name_;
  std::optional<std::string> before_;
};

// The folders where a program started inside the test keeps what is the user's (the desktop
// window's storage, with its port for the next start): a folder of the test, not this account's
// home.
class OwnUserFolders {
 public:
  OwnUserFolders() : data_("XDG_DATA_HOME", (dir_ / "data").string()) {}

 private:
  TempDir dir_;
  ScopedVariable data_;
};

void write_text(const fs::path& file, const std::string& bytes);
std::string read_text(const fs::path& file);

// A program folder in `dir`, laid out like an install: bin/<program> copied from the build
// tree and share/vantorel/ copied from its resources. Returns the copied program's path.
fs::path install_copy(const fs::path& dir, const std::string& program);

// A child process with a chosen environment; killed (SIGKILL) and reaped when destroyed.
class Child {
 public:
  // Starts argv[0] with exactly `env` (plus PATH when env lacks it, and the sanitizers'
  // *_OPTIONS variables of this process); stdout and stderr go to files in `log_dir`.
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
        const fs::path& log_dir);
  ~Child();
  Child(const Child&) = delete;
  Child& operator=(const Child&) = delete;

  pid_t pid() const { return pid_; }
  std::string out() const;  // standard output so far
  std::string err() const;  // standard error so far
  // Waits for the first line of standard output (empty when the child ended first or time ran out).
  std::string wait_line(std::chrono::milliseconds limit = std::chrono::seconds(10));
  // Waits for the exit; the exit status, 128 + signal, or -1 when it did not end in time.
  int wait(std::chrono::milliseconds limit = std::chrono::seconds(10));
  void signal(int sig);

 private:
  pid_t pid_ = -1;
  bool reaped_ = false;
  fs::path out_, err_;
};

// A free TCP port of 127.0.0.1.
unsigned short free_port();

struct Reply {
  bool answered = false;  // false: the connection closed with no bytes
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;  // in order, names as sent
  std::string body;
  std::string raw;
  std::string header(const std::string& name) const;  // case-insensitive, "" when absent
  boost::json::value json() const;
};

// Sends the bytes as they are to 127.0.0.1:port and reads until the server closes.
Reply raw_request(unsigned short port, const std::string& bytes);

// A well-formed request; "Host: 127.0.0.1:<port>" is added unless `headers` has a Host entry
// (an empty value drops the header altogether).
Reply request(unsigned short port, const std::string& method, const std::string& target,
              std::vector<std::pair<std::string, std::string>> headers = {},
              const std::string& body = "");

// The stand-alone server on a free port with a temporary data home, ready when constructed.
class Server {
 public:
  // `home` is the data home; extra variables go into the environment too.
  explicit Server(const fs::path& home, std::map<std::string, std::string> extra = {},
                  const fs::path& program = bin_dir() / "vantorel-server");
  unsigned short port() const { return port_; }
  Child& child() { return *child_; }
  Reply get(const std::string& target,
            std::vector<std::pair<std::string, std::string>> headers = {});
  Reply post(const std::string& target, const std::string& body,
             std::vector<std::pair<std::string, std::string>> headers = {});

 private:
  unsigned short port_;
  TempDir logs_;
  std::unique_ptr<Child> child_;
};

}  // namespace testkit
