#pragma once
// Expected failures as values. A function that can fail in a way the person should be told
// returns Result<T>: its value, or a Failure with a kind and the Japanese message to show. The
// kind alone decides how the server answers it (one table, server/handler.cpp). Exceptions are
// kept for the unexpected.
//
//   core::Result<json::object> summarize(...) {
//     if (posts.empty()) return core::declined("要約する本文がありません");
//     const auto reply = ask(prompt, "sonnet");
//     if (!reply) return reply.error();
//     ...
//   }

#include "core/json.hpp"

#include <boost/system/result.hpp>

#include <stdexcept>
#include <string>
#include <string_view>

namespace vantorel::core {

enum class FailureKind {
  declined,         // a sound request that cannot be done now (nothing to summarise, the model
                    // said no, the world is gone): the page shows the message where it asked
  invalid,          // a request that cannot be used as sent (no world named, not a world)
  conflict,         // a change made on an older revision meets what changed since
  missing,          // no such route or file
  forbidden,        // refused by the origin guard
  too_large,        // over the size limit of a request
  not_implemented,  // a method the server does not handle
  disk,             // the disk refused a change (full, read-only, not allowed, failing)
  unreadable,       // a stored file the request needs cannot be read (damaged, a folder...)
};

struct Failure {
  FailureKind kind = FailureKind::declined;
  std::string message;
  json::object details = {};  // further members of the answer (a conflict's revision and ids)
};

template <class T>
using Result = boost::system::result<T, Failure>;

// What Result::value() throws for a failure: its message as a runtime_error.
[[noreturn]] inline void throw_exception_from_error(const Failure& failure,
                                                    const boost::source_location&) {
  throw std::runtime_error(failure.message);
}

// The failure as the page reads it: {"error": message, ...details}.
inline json::object as_json(const Failure& failure) {
  json::object body{{"error", failure.message}};
  for (const auto& [key, value] : failure.details) body[key] = value;
  return body;
}

inline Failure declined(std::string_view message) {
  return {FailureKind::declined, std::string(message)};
}
inline Failure invalid(std::string_view message) {
  return {FailureKind::invalid, std::string(message)};
}

}  // namespace vantorel::core
