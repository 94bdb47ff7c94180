/*
 * Implements the testkit helpers: temporary folders and environment variables put back at scope
 * end, child processes started with posix_spawnp with their output sent to log files, and a small
 * HTTP/1.1 client over loopback sockets. Server ties these together: it takes a free port, starts
 * the server program as a Child with its data home and port in the environment, and counts it
 * ready once a first line appears on its standard output. Requests go request → raw_request →
 * parse_reply. Child's reaped_ flag is shared by wait_line, wait and the destructor, so a process
 * is collected only once.
 */
#include "testkit/testkit.hpp"

#include "core/files.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <thread>

namespace testkit {

fs::path bin_dir() {
  return VANTOREL_BIN_DIR;
}
fs::path share_dir() {
  return VANTOREL_SHARE_DIR;
}

ScopedVariable::ScopedVariable(std::string name, std::optional<std::string> value)
    : name_(std::move(name)) {
  // The old value is kept so the destructor can restore it; a variable that was unset stays
  // nullopt and is unset again at the end.
  if (const char* was = std::getenv(name_.c_str())) before_ = was;
  if (value)
    ::setenv(name_.c_str(), value->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

ScopedVariable::~ScopedVariable() {
  if (before_)
    ::setenv(name_.c_str(), before_->c_str(), 1);
  else
    ::unsetenv(name_.c_str());
}

TempDir::TempDir() {
  // mkdtemp replaces the trailing XXXXXX in place, so the pattern must be a writable string.
  std::string pattern = (fs::temp_directory_path() / "vantorel-test-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // Folders made read-only by a test must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it);
       it.increment(ec))
    if (it->is_directory(ec))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  // Every error goes into ec, so the destructor never throws, even when removal fails.
  fs::remove_all(path_, ec);
}

void write_text(const fs::path& file, const std::string& bytes) {
  // Parent folders are made first, so a file deep inside a fresh data home can be written in one
  // call.
  fs::create_directories(file.parent_path());
  vantorel::core::write_file_synced(file, bytes);
}

std::string read_text(const fs::path& file) {
  return vantorel::core::read_file(file);
}

fs::path install_copy(const fs::path& dir, const std::string& program) {
  fs::create_directories(dir / "bin");
  fs::create_directories(dir / "share");
  // With default options copy_file throws when the target exists, so a second install into the
  // same dir fails here.
  fs::copy_file(bin_dir() / program, dir / "bin" / program);
  fs::copy(share_dir(), dir / "share" / "vantorel", fs::copy_options::recursive);
  return dir / "bin" / program;
}

Child::Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
             const fs::path& log_dir)
    : out_(log_dir / "stdout"), err_(log_dir / "stderr") {
  // The child gets only these entries, not this process's environment; the map's order makes them
  // sorted by name.
  std::vector<std::string> entries;
  for (const auto& [k, v] : env) entries.push_back(k + "=" + v);
  if (!env.count("PATH"))
    entries.push_back(std::string("PATH=") +
                      (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"));
  // In a sanitizer build the child runs under the test run's sanitizer settings, so that what
  // it finds is reported where the run collects findings.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS"})
    if (const char* value = std::getenv(name); value && !env.count(name))
      entries.push_back(std::string(name) + "=" + value);
  std::vector<char*> envp;
  // These pointers point into `entries` and `argv`, which outlive the posix_spawnp call; the
  // const_cast is needed only because the call's signature takes char*.
  for (auto& e : entries) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Standard input is /dev/null, so a child that reads it sees end of file at once; both logs are
  // truncated on each start.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // Throwing from the constructor means the destructor never runs, so no signal goes to an unset
  // pid.
  if (rc != 0) throw std::runtime_error("cannot start " + argv[0]);
}

Child::~Child() {
  // Once wait or wait_line has collected the child, its pid may belong to another process, so it
  // is not killed.
  if (reaped_) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
}

std::string Child::out() const {
  auto bytes = vantorel::core::read_file_if_exists(out_);
  return bytes ? *bytes : "";
}

std::string Child::err() const {
  auto bytes = vantorel::core::read_file_if_exists(err_);
  return bytes ? *bytes : "";
}

// Polls the stdout file every 5 ms; for "ready 4123\nmore" it returns "ready 4123".
std::string Child::wait_line(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    const auto text = out();
    const auto nl = text.find('\n');
    if (nl != std::string::npos) return text.substr(0, nl);
    int status = 0;
    if (!reaped_ && ::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      // Read again after the exit, since the child may have written between the first read and its
      // end; output without a newline comes back whole, and no output gives "".
      const auto last = out();
      return last.substr(0, last.find('\n'));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return "";
}

int Child::wait(std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!reaped_) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      reaped_ = true;
      // A child killed by SIGKILL (9) gives 137.
      return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    if (std::chrono::steady_clock::now() >= deadline) return -1;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Reached only when the child was collected earlier; its status is gone, so -1 is returned.
  return -1;
}

void Child::signal(int sig) {
  ::kill(pid_, sig);
}

unsigned short free_port() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Port 0 from the zeroed address lets the kernel pick a port, read back by getsockname; the
  // socket is closed so the caller can bind that port.
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  ::close(fd);
  return ntohs(addr.sin_port);
}

std::string Reply::header(const std::string& name) const {
  auto lower = [](std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), ::tolower);
    return s;
  };
  // Both names are lowered, so "content-type" finds "Content-Type"; the first match wins.
  for (const auto& [k, v] : headers)
    if (lower(k) == lower(name)) return v;
  return "";
}

boost::json::value Reply::json() const {
  return vantorel::core::parse_json(body);
}

namespace {

Reply parse_reply(std::string raw) {
  Reply r;
  r.raw = raw;
  // Any bytes count as answered, even without a header end, in which case status stays 0 and body
  // empty.
  r.answered = !raw.empty();
  const auto end = raw.find("\r\n\r\n");
  if (end == std::string::npos) return r;
  const std::string head = raw.substr(0, end);
  r.body = raw.substr(end + 4);
  std::size_t pos = head.find("\r\n");
  const std::string status_line = head.substr(0, pos);
  // In "HTTP/1.1 200 OK" characters 9 to 11 are "200"; a code that is not a number makes std::stoi
  // throw.
  if (status_line.size() >= 12) r.status = std::stoi(status_line.substr(9, 3));
  // pos stays on the "\r\n" before each header line; the last line runs to the end of the head.
  while (pos != std::string::npos && pos < head.size()) {
    const auto next = head.find("\r\n", pos + 2);
    const auto line =
        head.substr(pos + 2, next == std::string::npos ? std::string::npos : next - pos - 2);
    const auto colon = line.find(':');
    if (colon != std::string::npos) {
      auto value = line.substr(colon + 1);
      // Only leading spaces of a value are dropped; trailing ones stay.
      value.erase(0, value.find_first_not_of(' '));
      r.headers.emplace_back(line.substr(0, colon), value);
    }
    pos = next;
  }
  return r;
}

}  // namespace

Reply raw_request(unsigned short port, const std::string& bytes) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    throw std::runtime_error("cannot connect to port " + std::to_string(port));
  }
  // The 60 s receive limit makes recv fail when a server never closes, and what arrived is still
  // parsed.
  const timeval timeout{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    // A failed send stops sending but the reply is still read; MSG_NOSIGNAL keeps a closed peer
    // from raising SIGPIPE.
    if (n <= 0) break;
    sent += static_cast<std::size_t>(n);
  }
  std::string raw;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // Reading ends only at close, error or timeout; Content-Length is not used to stop.
    if (n <= 0) break;
    raw.append(buf, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return parse_reply(std::move(raw));
}

Reply request(unsigned short port, const std::string& method, const std::string& target,
              std::vector<std::pair<std::string, std::string>> headers, const std::string& body) {
  std::string text = method + " " + target + " HTTP/1.1\r\n";
  // The match is on exactly "Host"; a "host" entry does not stop the default one being added.
  const bool has_host =
      std::any_of(headers.begin(), headers.end(), [](const auto& h) { return h.first == "Host"; });
  if (!has_host) text += "Host: 127.0.0.1:" + std::to_string(port) + "\r\n";
  for (const auto& [k, v] : headers)
    if (!(k == "Host" && v.empty())) text += k + ": " + v + "\r\n";
  // POST always gets a Content-Length, 0 for an empty body; GET with no body gets none.
  if (!body.empty() || method == "POST")
    text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  text += "\r\n" + body;
  return raw_request(port, text);
}

Server::Server(const fs::path& home, std::map<std::string, std::string> extra,
               const fs::path& program)
    : port_(free_port()) {
  // These overwrite any caller values so the server uses this home and this port; HOME defaults to
  // the data home only when the caller gave none.
  extra["KESTREN_DATA"] = home.string();
  extra["KESTREN_PORT"] = std::to_string(port_);
  if (!extra.count("HOME")) extra["HOME"] = home.string();
  child_ = std::make_unique<Child>(std::vector<std::string>{program.string()}, extra, logs_.path());
  const auto line = child_->wait_line();
  // An empty line means the server ended or 10 s passed without output; its stderr goes into the
  // exception.
  if (line.empty()) throw std::runtime_error("server did not start: " + child_->err());
}

Reply Server::get(const std::string& target,
                  std::vector<std::pair<std::string, std::string>> headers) {
  return request(port_, "GET", target, std::move(headers));
}

Reply Server::post(const std::string& target, const std::string& body,
                   std::vector<std::pair<std::string, std::string>> headers) {
  return request(port_, "POST", target, std::move(headers), body);
}

}  // namespace testkit
