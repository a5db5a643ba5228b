/*
 * Holds one process-wide translator pointer that translate reads on each call, while format fills
 * numbered placeholders without touching that state.
 */
#include "base/uitext.h"

#include <atomic>

namespace murmelo::uitext {

namespace {

std::atomic<Translator> installed{nullptr};

} // namespace

void setTranslator(Translator translator) {
    installed.store(translator, std::memory_order_release);
}

std::string translate(const char* context, const char* source) {
    const Translator translator = installed.load(std::memory_order_acquire);
    return translator ? translator(context, source) : std::string(source);
}

// Makes a single pass over one-digit placeholders, so inserted text is never rescanned: with the
// one argument "a", "%1%2" gives "a%2" and "%12" gives "a2".
std::string format(std::string_view text, std::initializer_list<std::string_view> arguments) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        if (text[i] == '%' && next >= '1' && next <= '9' &&
            std::size_t(next - '1') < arguments.size()) {
            out += arguments.begin()[next - '1'];
            ++i;
            continue;
        }
        out += text[i];
    }
    return out;
}

} // namespace murmelo::uitext
