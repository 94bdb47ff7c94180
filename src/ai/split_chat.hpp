#pragma once
// Splitting a pasted AI conversation into turns. The model names where each utterance begins by
// copying its opening words; the text is cut where those words are found. Pure functions apart
// from split_chat, which calls the Ask it is given; safe on any thread.

#include "ai/ask.hpp"

#include <cstddef>
#include <string>
#include <string_view>

namespace vantorel::ai {

// The prompt template: {other} (twice) and {text}.
extern const std::string_view SPLIT;

// Longest pasted text accepted, in code points after line-break normalisation.
inline constexpr std::size_t CHAT_MAX = 120000;

// Every CR LF pair as LF; a lone CR stays.
std::string normalise_line_breaks(std::string_view text);

// SPLIT filled with a normalised text and the other party's name ("AI" when empty).
std::string split_prompt(std::string_view text, std::string_view other);

// {"turns": [{role, text}, ...]} cut from the normalised text at the starts the answer names, or
// declined when none of them is found. Entries of another kind or role are skipped.
core::Result<json::object> split_turns(std::string_view text, const json::object& answer);

// The operation: `text` and `other` as the request gave them (non-texts take their text form).
// Gives {"turns": [...]} or a declined failure with the message; asks the model ("sonnet") only for
// a usable text.
core::Result<json::object> split_chat(const json::value& text, const json::value& other,
                                      const Ask& ask);

}  // namespace vantorel::ai
