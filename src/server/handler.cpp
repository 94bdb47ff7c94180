#include "server/handler.hpp"

#include "core/time.hpp"
#include "server/routes.hpp"
#include "store/world.hpp"

#include <boost/url/parse.hpp>

#include <algorithm>
#include <cctype>
#include <ctime>

namespace vantorel::server {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return std::tolower(c); });
  return out;
}

std::string_view strip_brackets(std::string_view s) {
  while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  return s;
}

bool is_loopback_name(std::string_view host) {
  return host == "localhost" || host == "127.0.0.1";
}

// Host: the part before the last ":", brackets stripped, lower case; the port is not compared.
bool host_ok(std::string_view host) {
  const auto colon = host.rfind(':');
  if (colon != std::string_view::npos) host = host.substr(0, colon);
  return is_loopback_name(lower(strip_brackets(host)));
}

// Origin: a loopback host name with exactly the bound port; the scheme is not compared.
bool origin_ok(std::string_view origin, unsigned short bound_port) {
  const auto url = boost::urls::parse_uri(origin);
  // An origin is scheme://host:port and nothing more.
  if (!url || url->has_userinfo() || !url->encoded_path().empty() || url->has_query() ||
      url->has_fragment() || !url->has_port() || url->port().empty())
    return false;
  const auto host = lower(strip_brackets(url->encoded_host()));
  if (!is_loopback_name(host)) return false;
  const auto port = url->port();
  if (port.size() > 5 || !std::all_of(port.begin(), port.end(), ::isdigit)) return false;
  const long n = std::stol(std::string(port));
  return n >= 1 && n <= 65535 && n == bound_port;
}

// The HTTP date of now, in the fixed English form whatever the process locale is.
std::string http_date() {
  static constexpr const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                           "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  const std::time_t t = std::time(nullptr);
  const std::tm tm = core::utc_time(t);
  char buf[40];
  std::snprintf(buf, sizeof buf, "%s, %02d %s %04d %02d:%02d:%02d GMT", days[tm.tm_wday],
                tm.tm_mday, months[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

}  // namespace

using core::FailureKind;

// The one table of statuses. A declined request is answered 200: the page shows the message
// where the person asked. Without a default, a new kind without its status does not compile.
int status_of(FailureKind kind) {
  switch (kind) {
    case FailureKind::declined:
      return 200;
    case FailureKind::invalid:
      return 400;
    case FailureKind::forbidden:
      return 403;
    case FailureKind::missing:
      return 404;
    case FailureKind::conflict:
      return 409;
    case FailureKind::too_large:
      return 413;
    case FailureKind::disk:
      return 500;
    case FailureKind::unreadable:
      return 500;
    case FailureKind::not_implemented:
      return 501;
  }
  return 500;  // not a kind at all
}

H::H(Backend& backend, const Request& request, unsigned short bound_port)
    : Call(backend, request), bound_port_(bound_port) {}

void H::send(int code, std::variant<json::value, Bytes> body, std::string_view ctype) {
  Response& res = response_.emplace();
  res.version(10);
  res.result(static_cast<unsigned>(code));
  res.body() = std::holds_alternative<Bytes>(body)
                   ? std::move(std::get<Bytes>(body).data)
                   : core::write_compact_json(std::get<json::value>(body));
  res.set(http::field::server, "Vantorel/0.1.0");
  res.set(http::field::date, http_date());
  res.set(http::field::content_type, boost::beast::string_view(ctype.data(), ctype.size()));
  res.set(http::field::content_length, std::to_string(res.body().size()));
  res.set(http::field::cache_control, "no-store");
}

void H::answer(Outcome outcome) {
  if (outcome) return send(200, std::move(outcome->body), outcome->ctype);
  const auto failure = outcome.error();
  send(status_of(failure.kind), core::as_json(failure), JSON_TYPE);
}

void H::_world() {
  const auto world = header("X-World");
  world_ = store::is_world_id(world) ? world : "main";
}

bool H::_foreign() {
  bool refused = !host_ok(header("Host"));
  const auto origin = header("Origin");
  if (!refused && !origin.empty() && origin != "null") refused = !origin_ok(origin, bound_port_);
  if (!refused && request().method() == http::verb::post &&
      request().target().starts_with("/api/")) {
    const auto site = header("Sec-Fetch-Site");
    refused = site == "cross-site" || site == "same-site";
  }
  if (refused)
    answer(core::Failure{FailureKind::forbidden, core::FailureCode::forbidden, "forbidden"});
  return refused;
}

const Route* H::route(Method method, std::string_view& rest) {
  if (_foreign()) return nullptr;
  _world();
  const auto target = request().target();
  const Route* found = find_route(method, std::string_view(target.data(), target.size()), rest);
  if (!found) answer(not_found());
  return found;
}

void H::dispatch(Method method) {
  std::string_view rest;
  const Route* found = route(method, rest);
  if (!found) return;
  try {
    answer(found->op(*this, rest));
  } catch (const store::UnreadableWorld& e) {
    // The one failure of a stored file that the person is told of: the world stays as it is.
    store::report_unreadable(e);
    answer(e.failure());
  }
}

void H::do_GET() {
  dispatch(Method::get);
}
void H::do_POST() {
  dispatch(Method::post);
}

}  // namespace vantorel::server
