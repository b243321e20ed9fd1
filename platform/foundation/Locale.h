#pragma once
// The user's preferred languages, as language tags ("en-GB", "de", "zh-Hans-CN"), most preferred
// first. On Linux they come from the environment: LANGUAGE (a colon-separated list, as GNU gettext
// reads it) when it names at least one language; else the first of LC_ALL, LC_MESSAGES and LANG
// that is set and not empty. Each entry is a POSIX locale name: the codeset and the modifier are
// dropped and "_" becomes "-" ("en_GB.UTF-8" → "en-GB", "sr_RS@latin" → "sr-RS"); "C" and
// "POSIX" (with any codeset) name no language, and entries that are not locale names are skipped.
// Duplicates keep their first place.
//
// Tests replace the list with setPreferredLanguagesForTesting. Safe to call from any thread.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace foundation {

struct Locale {
    // The preferred languages of this process (the test list while one is set).
    static std::vector<std::string> preferredLanguages();

    // Replaces the list for the rest of the process, or until reset with none.
    static void setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages);

private:
    // The rule above applied to explicit values of LANGUAGE, LC_ALL, LC_MESSAGES and LANG
    // (null or empty for an unset variable).
    static std::vector<std::string> languagesFromEnvironment(const char* language, const char* lcAll,
        const char* lcMessages, const char* lang);
    // One POSIX locale name as a language tag; none for "C", "POSIX" and what is not a locale name.
    static std::optional<std::string> languageTag(std::string_view posixName);
};

} // namespace foundation
