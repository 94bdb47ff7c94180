#pragma once
// A small client of the model vendor's HTTP API (Messages and Models), behaving like the
// vendor's own SDKs: the same headers, retries with exponential back-off that honour
// `retry-after`, time limits, and failures sorted into kinds. Stateless apart from its base URL
// and seams; one client may serve any number of threads at once.
//
// The API key is sent in the `x-api-key` header only; it never appears in a failure's text.

#include "core/json.hpp"
#include "platform/http_client.hpp"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace vantorel::ai {

namespace json = boost::json;

inline constexpr const char* VENDOR_API_VERSION = "2023-06-01";
inline constexpr const char* FALLBACK_BETA = "server-side-fallback-2026-07-01";

// Why a request failed, in the vendor SDKs' kinds. HTTP kinds keep their status.
struct VendorFailure {
  enum class Kind {
    authentication,  // 401
    permission,      // 403
    rate_limit,      // 429
    status,          // any other error status
    timed_out,       // no complete answer within the time limit
    no_connection,   // could not connect, or the connection broke
    other,           // an answer that is not what the API promises (not JSON, too long, ...)
  };
  Kind kind = Kind::other;
  long status = 0;      // the HTTP status for the HTTP kinds, else 0
  std::string message;  // the answer's `error.message` for the HTTP kinds, else a short reason
};

// A reply of the Messages API, or why there is none.
struct MessagesReply {
  std::optional<json::object> reply;
  std::optional<VendorFailure> failure;
};

// Plain Messages, or the beta Messages operation with the server-side fallback.
enum class MessagesKind { plain, fallback_beta };

// Waits between retries; replaced in tests so they do not wait.
using Sleep = std::function<void(std::chrono::milliseconds)>;
void real_sleep(std::chrono::milliseconds d);

struct VendorLimits {
  std::chrono::milliseconds messages{300'000};
  std::chrono::milliseconds model_check{20'000};
  int messages_retries = 2;
  int model_check_retries = 1;
};

class VendorClient {
 public:
  // `base_url` like "https://api.anthropic.com" (a final "/" is ignored).
  explicit VendorClient(std::string base_url, platform::HttpClient http = platform::http_request,
                        Sleep sleep = real_sleep, VendorLimits limits = {});

  // POST {base}/v1/messages with the request body as given; for the fallback beta, POST
  // {base}/v1/messages?beta=true with the `anthropic-beta` header and `"fallbacks": "default"`
  // added to the body. Retried on connection failures, time-outs, 408, 409, 429 and 5xx.
  MessagesReply messages(const std::string& key, json::object body, MessagesKind kind) const;

  // GET {base}/v1/models/{id}: nothing when the key may use the model, else the failure.
  std::optional<VendorFailure> retrieve_model(const std::string& key, const std::string& id) const;

 private:
  platform::HttpResponse send(platform::HttpRequest request, int retries) const;

  std::string base_url_;
  platform::HttpClient http_;
  Sleep sleep_;
  VendorLimits limits_;
};

// The wait before retry number `attempt` (0 for the first): the answer's `retry-after-ms` or
// `retry-after` (seconds) when it asks for more than 0 and at most 60 seconds; otherwise 0.5 s
// doubling up to 8 s, less up to a quarter of random jitter.
std::chrono::milliseconds retry_delay(int attempt, const platform::HttpResponse& answer);

}  // namespace vantorel::ai
