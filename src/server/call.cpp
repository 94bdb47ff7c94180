#include "server/call.hpp"

#include <boost/url/encoding_opts.hpp>
#include <boost/url/pct_string_view.hpp>

#include <optional>

namespace vantorel::server {

namespace {

// A query piece decoded as a form value ("+" is a space); nothing for a bad percent escape.
std::optional<std::string> form_decoded(std::string_view piece) {
  const auto encoded = boost::urls::make_pct_string_view(piece);
  if (!encoded) return std::nullopt;
  return encoded->decode(boost::urls::encoding_opts(/*space_as_plus=*/true));
}

}  // namespace

// Split by hand: Boost.URL 1.81's parse_query reads past the end of the view it is given.
std::string query_value(std::string_view query, std::string_view key) {
  while (!query.empty()) {
    const auto amp = query.find('&');
    const auto param = query.substr(0, amp);
    query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    const auto eq = param.find('=');
    if (form_decoded(param.substr(0, eq)) != key) continue;
    if (eq == std::string_view::npos) return "";
    return form_decoded(param.substr(eq + 1)).value_or("");
  }
  return "";
}

core::Failure not_found() {
  return {core::FailureKind::missing, core::FailureCode::not_found, "not found"};
}

std::string Call::header(std::string_view name) const {
  const auto it = request_.find(boost::beast::string_view(name.data(), name.size()));
  return it == request_.end() ? std::string() : std::string(it->value());
}

json::value Call::_body() const {
  const auto& bytes = request_.body();
  if (bytes.empty()) return json::object();
  return core::parse_json(bytes);
}

}  // namespace vantorel::server
