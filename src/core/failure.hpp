#pragma once
// Expected failures as values. A function that can fail in a way the person should be told
// returns Result<T>: its value, or a Failure with a kind, a code and the Japanese message to
// show. The kind alone decides how the server answers it (one table, server/handler.cpp); the
// code tells a client what happened, so that it never has to read the message (the codes are
// listed with what a client does about each in docs/API.md). Exceptions are kept for the
// unexpected.
//
//   core::Result<json::object> summarize(...) {
//     if (posts.empty()) return core::declined(core::FailureCode::too_little, "本文がありません");
//     const auto reply = ask(prompt, "sonnet");
//     if (!reply) return reply.error();
//     ...
//   }

#include "core/json.hpp"

#include <boost/system/result.hpp>

#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

// What a client decides by: one code for each thing it can act on, not one for each message.
enum class FailureCode {
  // The request and the frame
  invalid_request,  // not a request the server can use (a bad form, no world named, a bad link)
  not_a_world,      // what was sent as a world is not one
  not_found,        // no such route, world, stored copy or file
  forbidden,        // refused: a page from elsewhere, a world that may not be deleted
  too_large,        // over a size limit (a request, a picture)
  not_implemented,  // a method the server does not handle
  conflict,         // a change made on an older revision meets what changed since
  // The data home
  disk,               // the disk refused a change
  unreadable_world,   // a world file cannot be read
  unreadable_copy,    // a stored copy (a backup, a snapshot) cannot be read as a world
  revisions_used_up,  // the world cannot take another revision
  not_an_image,       // what was sent as a picture is not one
  // The desktop
  tool_missing,  // a desktop tool the request needs is not installed
  no_recipient,  // there is nowhere to send feedback to
  // The AI features
  ai_off,             // this build has no AI
  need_key,           // no API key is stored and there is no command-line tool
  key_refused,        // the vendor refuses the API key
  key_not_allowed,    // the API key may not use the model
  malformed_key,      // what was given as an API key is not in a key's form
  keychain,           // the system keychain would not store the key
  offline,            // the vendor cannot be reached
  timed_out,          // the model did not answer in time
  busy,               // the vendor is busy or the account's rate limit is reached
  no_credit,          // the account has no credit left
  vendor_error,       // the vendor answered with another error, or could not be asked
  model_refused,      // the model would not answer about this content
  unreadable_answer,  // the model's answer holds no JSON object (the message quotes it)
  unusable_answer,    // the model's answer is not one the feature can use
  empty_input,        // the text typed or pasted is empty
  too_long,           // the text typed or pasted is over its limit
  too_little,         // the topic has too little to work on
  missing_topic,      // the topic is not in the saved world
};

// The code's name in answers ("need_key"); "" for a value that is not a code. Without a
// default, a new code without its name does not compile.
constexpr std::string_view code_name(FailureCode code) {
  switch (code) {
    case FailureCode::invalid_request:
      return "invalid_request";
    case FailureCode::not_a_world:
      return "not_a_world";
    case FailureCode::not_found:
      return "not_found";
    case FailureCode::forbidden:
      return "forbidden";
    case FailureCode::too_large:
      return "too_large";
    case FailureCode::not_implemented:
      return "not_implemented";
    case FailureCode::conflict:
      return "conflict";
    case FailureCode::disk:
      return "disk";
    case FailureCode::unreadable_world:
      return "unreadable_world";
    case FailureCode::unreadable_copy:
      return "unreadable_copy";
    case FailureCode::revisions_used_up:
      return "revisions_used_up";
    case FailureCode::not_an_image:
      return "not_an_image";
    case FailureCode::tool_missing:
      return "tool_missing";
    case FailureCode::no_recipient:
      return "no_recipient";
    case FailureCode::ai_off:
      return "ai_off";
    case FailureCode::need_key:
      return "need_key";
    case FailureCode::key_refused:
      return "key_refused";
    case FailureCode::key_not_allowed:
      return "key_not_allowed";
    case FailureCode::malformed_key:
      return "malformed_key";
    case FailureCode::keychain:
      return "keychain";
    case FailureCode::offline:
      return "offline";
    case FailureCode::timed_out:
      return "timed_out";
    case FailureCode::busy:
      return "busy";
    case FailureCode::no_credit:
      return "no_credit";
    case FailureCode::vendor_error:
      return "vendor_error";
    case FailureCode::model_refused:
      return "model_refused";
    case FailureCode::unreadable_answer:
      return "unreadable_answer";
    case FailureCode::unusable_answer:
      return "unusable_answer";
    case FailureCode::empty_input:
      return "empty_input";
    case FailureCode::too_long:
      return "too_long";
    case FailureCode::too_little:
      return "too_little";
    case FailureCode::missing_topic:
      return "missing_topic";
  }
  return "";
}

// A failure is made with its kind, code and message; its default value exists only for
// boost::system::result, whose error() of a success gives one.
class Failure {
 public:
  Failure(FailureKind kind, FailureCode code, std::string message, json::object details = {})
      : kind(kind), code(code), message(std::move(message)), details(std::move(details)) {}

  FailureKind kind;
  FailureCode code;
  std::string message;
  json::object details;  // further members of the answer (a conflict's revision and ids)

 private:
  template <class T, class E>
  friend class boost::system::result;
  Failure() : kind(FailureKind::declined), code(FailureCode::invalid_request) {}
};

template <class T>
using Result = boost::system::result<T, Failure>;

// What Result::value() throws for a failure: its message as a runtime_error.
[[noreturn]] inline void throw_exception_from_error(const Failure& failure,
                                                    const boost::source_location&) {
  throw std::runtime_error(failure.message);
}

// The failure as the page reads it: {"error": message, "code": name, ...details}.
inline json::object as_json(const Failure& failure) {
  json::object body{{"error", failure.message}, {"code", code_name(failure.code)}};
  for (const auto& [key, value] : failure.details) body[key] = value;
  return body;
}

inline Failure declined(FailureCode code, std::string_view message) {
  return {FailureKind::declined, code, std::string(message)};
}
inline Failure invalid(FailureCode code, std::string_view message) {
  return {FailureKind::invalid, code, std::string(message)};
}

}  // namespace vantorel::core
