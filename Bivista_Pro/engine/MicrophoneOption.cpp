/*
 * Converts a microphone choice to and from its stored text; the two functions reverse each other
 * except for a device whose port name equals one of the two reserved texts.
 */
#include "Bivista_Pro/engine/MicrophoneOption.h"

namespace bivista {

MicrophoneOption MicrophoneOption::fromStoredText(const std::optional<std::string>& text)
{
    if (!text || *text == kMicrophoneOptionAutoText)
        return auto_();
    if (*text == kMicrophoneOptionMuteText)
        return mute();
    return device(*text);
}

std::string MicrophoneOption::storedText() const
{
    switch (m_kind) {
    case Kind::auto_:
        return kMicrophoneOptionAutoText;
    case Kind::mute:
        return kMicrophoneOptionMuteText;
    case Kind::device:
        break;
    }
    return m_name;
}

} // namespace bivista
