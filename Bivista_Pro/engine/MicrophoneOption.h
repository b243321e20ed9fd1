#pragma once
// The user's microphone choice: automatic (an external microphone when one is available, else the
// built-in one), one audio input named by its port name, or mute (recordings without sound).
//
// It is kept in the standard user defaults as a plain text under "lastUsedMicrophone": "AUTO",
// "MUTE" or the port name itself. Reading is exact: no value or "AUTO" is automatic, "MUTE" is
// mute, and every other text (also "mute" in small letters) is the name of a port. A port that
// happens to be called "AUTO" or "MUTE" therefore reads back as that choice. A plain value type.

#include <optional>
#include <string>

namespace bivista {

class MicrophoneOption {
public:
    enum class Kind { device, auto_, mute };

    static MicrophoneOption device(std::string named) { return MicrophoneOption(Kind::device, std::move(named)); }
    static MicrophoneOption auto_() { return MicrophoneOption(Kind::auto_, {}); }
    static MicrophoneOption mute() { return MicrophoneOption(Kind::mute, {}); }

    // The choice a stored text stands for (none: nothing stored).
    static MicrophoneOption fromStoredText(const std::optional<std::string>& text);
    // What is stored for the choice: "AUTO", "MUTE" or the port name.
    std::string storedText() const;

    Kind kind() const { return m_kind; }
    // The port name of a device choice; empty for the other two.
    const std::string& name() const { return m_name; }

    bool operator==(const MicrophoneOption&) const = default;

private:
    MicrophoneOption(Kind kind, std::string name) : m_kind(kind), m_name(std::move(name)) {}

    Kind m_kind;
    std::string m_name;
};

inline constexpr const char* kMicrophoneOptionAutoText = "AUTO";
inline constexpr const char* kMicrophoneOptionMuteText = "MUTE";

} // namespace bivista
