#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

// User-facing texts of the parts that link no Qt (codecs, capture, base).
//
// `MURMELO_TR(context, text)` marks `text` for the translation catalogue and
// looks it up through the translator the application installs; without one
// (tests, tools) it is the Chinese source text itself. lupdate reads it as
// QT_TRANSLATE_NOOP, so the catalogue learns the text where it is made.
//
// `MURMELO_TR_NOOP(context, text)` only marks: it is the literal, for tables
// and constants that a Qt caller translates with
// QCoreApplication::translate(context, text) where it shows them.
#define MURMELO_TR(context, text) ::murmelo::uitext::translate(context, text)
#define MURMELO_TR_NOOP(context, text) text

namespace murmelo::uitext {

/// Looks up `source` (UTF-8) under `context`, returning UTF-8. Must be
/// thread-safe: capture threads produce messages.
using Translator = std::string (*)(const char* context, const char* source);

/// Installs the translator for the rest of the process (or none with
/// nullptr). Call it once at start-up, before any message is made.
void setTranslator(Translator translator);

/// `source` in the user's language. Any thread; does not block.
std::string translate(const char* context, const char* source);

/// `text` with "%1", "%2", … replaced by the arguments in order, for
/// translated texts that embed details (the translation decides where they go).
std::string format(std::string_view text, std::initializer_list<std::string_view> arguments);

} // namespace murmelo::uitext
