#include "resource_texts.h"

#include "funcoes.h"

#include <array>
#include <mutex>
#include <optional>
#include <stdexcept>

namespace olm {

namespace {

// In the order of StandardText: a slot's record is kTexts[slot].
constexpr std::array<ResourceText, kStandardTextCount> kTexts { {
    { StandardText::WarningCaption, "Warning" },
    { StandardText::ErrorCaption, "Error" },
    { StandardText::InformationCaption, "Information" },
    { StandardText::ConfirmationCaption, "Confirm" },
    { StandardText::Yes, "&Yes" },
    { StandardText::No, "&No" },
    { StandardText::Ok, "OK" },
    { StandardText::Cancel, "Cancel" },
    { StandardText::Help, "&Help" },
    { StandardText::NoHelpText, "No help available" },
    { StandardText::HelpCaption, "Help" },
    { StandardText::Abort, "&Abort" },
    { StandardText::Retry, "&Retry" },
    { StandardText::Ignore, "&Ignore" },
    { StandardText::All, "&All" },
    { StandardText::NoToAll, "N&o to All" },
    { StandardText::YesToAll, "Yes to &All" },
    { StandardText::Close, "&Close" },
} };

static_assert(kTexts.back().slot == StandardText::Close);

// The replacements, by slot. A replacement holds the caller's text by Qt's implicit
// sharing: it is the same characters, kept alive by the slot's own reference, so the
// caller's string may go away as soon as the call returns. Replaced on the GUI thread; the
// lock lets a box opened from anywhere read a whole text, never half of one.
struct Replacements {
    std::mutex lock;
    std::array<std::optional<QString>, kStandardTextCount> texts;
};

Replacements& replacements()
{
    static Replacements state;
    return state;
}

// The index of a record of ours; nullopt for an address that is not one.
std::optional<std::size_t> indexOf(const ResourceText* text)
{
    for (std::size_t i = 0; i < kTexts.size(); ++i) {
        if (text == &kTexts[i])
            return i;
    }
    return std::nullopt;
}

} // namespace

const ResourceText* resourceText(StandardText slot)
{
    return &kTexts.at(static_cast<std::size_t>(slot));
}

QString LoadResourceText(const ResourceText* text)
{
    const auto index = indexOf(text);
    if (!index)
        return {};
    Replacements& state = replacements();
    std::lock_guard guard(state.lock);
    if (const auto& replaced = state.texts[*index])
        return *replaced;
    return QString::fromUtf8(kTexts[*index].builtIn);
}

bool ChangeResourceString(const ResourceText* text, const QString* newValue)
{
    if (!text)
        return false;
    if (!newValue)
        throw std::invalid_argument("ChangeResourceString: newvalue must be <> nil");
    // Only the dialog layer's own records are writable.
    const auto index = indexOf(text);
    if (!index)
        return false;
    Replacements& state = replacements();
    std::lock_guard guard(state.lock);
    state.texts[*index] = *newValue;
    return true;
}

} // namespace olm
