#pragma once

// Single keys from the console, read without echo and without waiting for a line end.

#include <optional>

namespace olm {

class ConsoleKeys {
public:
    // Puts the terminal (when standard input is one) into single-key, no-echo mode for the
    // lifetime of the object.
    ConsoleKeys();
    ~ConsoleKeys();
    ConsoleKeys(const ConsoleKeys&) = delete;
    ConsoleKeys& operator=(const ConsoleKeys&) = delete;

    // True when standard input is an interactive console; keys are read only then.
    bool interactive() const { return m_interactive; }

    // The next waiting key, if one is waiting; never blocks.
    std::optional<int> poll();

private:
    bool m_interactive = false;
    struct Saved;
    Saved* m_saved = nullptr;
};

} // namespace olm
