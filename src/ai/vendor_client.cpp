/*
 * Talks to the vendor's Messages and Models endpoints. vendor_request builds each request with the
 * key and fixed headers. send repeats the request through the injected HttpClient while
 * should_retry allows it and the retry budget lasts, sleeping retry_delay between attempts.
 * failure_of sorts the last answer into a VendorFailure and masks the key out of any error body.
 * The client keeps only its base URL, seams and limits, all fixed at construction.
 */
#include "ai/vendor_client.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <random>
#include <thread>

namespace vantorel::ai {

namespace {

using platform::HttpRequest;
using platform::HttpResponse;
using Kind = VendorFailure::Kind;

// A Messages reply of 16000 tokens is far below this; more is not an answer of the API.
constexpr std::size_t MAX_ANSWER = 16u << 20;

bool retryable_status(long status) {
  // 408, 409, 429 and every status from 500 up are retried; all other statuses are not.
  return status == 408 || status == 409 || status == 429 || status >= 500;
}

// The SDKs' rule: connection trouble and time-outs are retried, an explicit `x-should-retry`
// decides, then the status does.
bool should_retry(const HttpResponse& answer) {
  if (answer.failure == HttpResponse::Failure::timed_out ||
      answer.failure == HttpResponse::Failure::no_connection)
    return true;
  // Any other transport failure is final, and no header can change that.
  if (answer.failure != HttpResponse::Failure::none) return false;
  const auto explicit_choice = answer.header("x-should-retry");
  // The header outranks the status, so "false" stops even a 503 from being retried; any other
  // value falls through to the status.
  if (explicit_choice == "true") return true;
  if (explicit_choice == "false") return false;
  return retryable_status(answer.status);
}

// A number of seconds (or milliseconds) in a header; nothing when it is not a plain number.
std::optional<double> header_number(const HttpResponse& answer, const std::string& name) {
  const auto text = answer.header(name);
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The whole value must parse, so an HTTP-date retry-after or "2s" gives nothing, and the
  // back-off formula applies instead.
  if (text.empty() || ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::chrono::milliseconds> asked_delay(const HttpResponse& answer) {
  std::optional<double> ms = header_number(answer, "retry-after-ms");
  if (!ms) {
    if (const auto s = header_number(answer, "retry-after")) ms = *s * 1000;
  }
  // Seconds are converted to milliseconds first. Zero, negative or NaN values, and waits over a
  // minute, are ignored. Fractions round up, so retry-after 1.5 gives 1500 ms and retry-after-ms
  // 0.2 gives 1 ms.
  if (!ms || !(*ms > 0) || *ms > 60'000) return std::nullopt;
  return std::chrono::milliseconds(static_cast<long long>(std::ceil(*ms)));
}

double jitter() {
  thread_local std::mt19937 random{std::random_device{}()};
  // The factor lies in (0.75, 1.0]. Its generator is per thread, so concurrent callers share no
  // state.
  return 1.0 - 0.25 * std::uniform_real_distribution<double>(0.0, 1.0)(random);
}

// `error.message` of an error answer; the body itself when it is not the API's error form.
std::string error_message(const std::string& body) {
  try {
    const auto v = core::parse_json(body);
    if (const auto* obj = v.if_object())
      if (const auto* err = obj->if_contains("error"); err && err->is_object())
        if (const auto* m = err->as_object().if_contains("message"); m && m->is_string())
          return std::string(m->get_string());
  } catch (const core::JsonError&) {
  }
  // A non-JSON body, or one of another shape, is kept as its first 1000 bytes.
  return body.substr(0, 1000);
}

std::string without(std::string text, const std::string& key) {
  // An empty key would match at every position, so it leaves the text unchanged.
  if (key.empty()) return text;
  for (auto at = text.find(key); at != std::string::npos; at = text.find(key, at))
    text.replace(at, key.size(), "***");
  return text;
}

Kind kind_of_status(long status) {
  switch (status) {
    case 401:
      return Kind::authentication;
    case 403:
      return Kind::permission;
    case 429:
      return Kind::rate_limit;
    default:
      return Kind::status;
  }
}

// Nothing for a complete 2xx answer, else its failure.
std::optional<VendorFailure> failure_of(const HttpResponse& answer, const std::string& key) {
  switch (answer.failure) {
    case HttpResponse::Failure::timed_out:
      return VendorFailure{Kind::timed_out, 0, answer.error};
    case HttpResponse::Failure::no_connection:
      return VendorFailure{Kind::no_connection, 0, answer.error};
    case HttpResponse::Failure::other:
      return VendorFailure{Kind::other, 0, answer.error};
    case HttpResponse::Failure::none:
      break;
  }
  // Transport failures win over the status, and a non-2xx answer is classed by its status even if
  // its body was truncated.
  if (answer.status < 200 || answer.status >= 300)
    return VendorFailure{kind_of_status(answer.status), answer.status,
                         without(error_message(answer.body), key)};
  // A 2xx body cut at MAX_ANSWER is never handed on as a reply.
  if (answer.truncated) return VendorFailure{Kind::other, 0, "answer too long"};
  return std::nullopt;
}

std::string percent_encoded(const std::string& segment) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : segment) {
    // Unreserved characters pass; every other byte, including each byte of a multi-byte UTF-8
    // character, becomes %XX in upper-case hex, so "a/b" gives "a%2Fb".
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out += '%';
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

HttpRequest vendor_request(const std::string& method, std::string url, const std::string& key,
                           std::chrono::milliseconds limit) {
  HttpRequest r;
  r.method = method;
  r.url = std::move(url);
  r.time_limit = limit;
  r.max_body = MAX_ANSWER;
  r.headers = {{"x-api-key", key},
               {"anthropic-version", VENDOR_API_VERSION},
               {"content-type", "application/json"},
               {"accept", "application/json"},
               {"Expect", ""}};  // no 100-continue round trip for larger prompts
  return r;
}

}  // namespace

void real_sleep(std::chrono::milliseconds d) {
  std::this_thread::sleep_for(d);
}

std::chrono::milliseconds retry_delay(int attempt, const HttpResponse& answer) {
  if (const auto asked = asked_delay(answer)) return *asked;
  // Attempt 0 gives 0.5 s, 1 gives 1 s, 2 gives 2 s, and 4 and later hit the 8 s cap, each times
  // the jitter; the first retry therefore waits 375 to 500 ms. Clamping the attempt to 30 keeps
  // pow finite.
  const double seconds = std::min(0.5 * std::pow(2.0, std::min(attempt, 30)), 8.0) * jitter();
  return std::chrono::milliseconds(static_cast<long long>(seconds * 1000));
}

VendorClient::VendorClient(std::string base_url, platform::HttpClient http, Sleep sleep,
                           VendorLimits limits)
    : base_url_(std::move(base_url)),
      http_(std::move(http)),
      sleep_(std::move(sleep)),
      limits_(limits) {
  while (!base_url_.empty() && base_url_.back() == '/') base_url_.pop_back();
}

HttpResponse VendorClient::send(HttpRequest request, int retries) const {
  // retries counts extra attempts: with 2, at most three requests are made, and the last answer is
  // returned whether or not it failed.
  for (int attempt = 0;; ++attempt) {
    auto answer = http_(request);
    if (attempt >= retries || !should_retry(answer)) return answer;
    sleep_(retry_delay(attempt, answer));
  }
}

MessagesReply VendorClient::messages(const std::string& key, json::object body,
                                     MessagesKind kind) const {
  std::string url = base_url_ + "/v1/messages";
  if (kind == MessagesKind::fallback_beta) {
    url += "?beta=true";
    // body is this call's own copy, so the caller's object never gains the fallbacks field.
    body["fallbacks"] = "default";
  }
  auto request = vendor_request("POST", std::move(url), key, limits_.messages);
  if (kind == MessagesKind::fallback_beta)
    request.headers.emplace_back("anthropic-beta", FALLBACK_BETA);
  request.body = core::write_compact_json(body);
  const auto answer = send(std::move(request), limits_.messages_retries);
  if (auto failure = failure_of(answer, key)) return {std::nullopt, std::move(failure)};
  try {
    auto v = core::parse_json(answer.body);
    if (v.is_object()) return {std::move(v.get_object()), std::nullopt};
  } catch (const core::JsonError&) {
  }
  // A 2xx body that is not JSON, or not a JSON object, becomes an `other` failure.
  return {std::nullopt, VendorFailure{Kind::other, 0, "answer is not a JSON object"}};
}

std::optional<VendorFailure> VendorClient::retrieve_model(const std::string& key,
                                                          const std::string& id) const {
  auto request = vendor_request("GET", base_url_ + "/v1/models/" + percent_encoded(id), key,
                                limits_.model_check);
  // The model answer's body is never parsed; only the transport result and the status decide.
  return failure_of(send(std::move(request), limits_.model_check_retries), key);
}

}  // namespace vantorel::ai
