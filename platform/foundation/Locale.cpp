/*
 * Turns POSIX locale names from the environment into language tags, and keeps a process-wide
 * override list for tests. preferredLanguages returns a copy of the override when one is set and
 * otherwise reads the four variables on each call. The mutex and the slot are NoDestructor statics
 * built on first use.
 */
#include "platform/foundation/Locale.h"
#include "platform/foundation/NoDestructor.h"

#include <algorithm>
#include <cstdlib>
#include <mutex>

namespace foundation {

namespace {

// Never destroyed, as texts may still be looked up on a queue while the process exits.
std::mutex& overrideMutex()
{
    static NoDestructor<std::mutex> m;
    return *m;
}

std::optional<std::vector<std::string>>& overrideSlot()
{
    static NoDestructor<std::optional<std::vector<std::string>>> languages;
    return *languages;
}

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

void appendUnique(std::vector<std::string>& list, std::string tag)
{
    if (std::find(list.begin(), list.end(), tag) == list.end())
        list.push_back(std::move(tag));
}

} // namespace

std::optional<std::string> Locale::languageTag(std::string_view name)
{
    // std::min works with npos, the largest size: "sr_RS@latin" is cut at 5 to "sr_RS", and a name
    // with neither sign is kept whole.
    name = name.substr(0, std::min(name.find('.'), name.find('@')));
    if (name.empty() || name == "C" || name == "POSIX")
        return std::nullopt;

    // language (2-3 letters), then subtags of letters and digits: a 4-letter script, a region.
    std::string tag;
    std::size_t start = 0;
    // start <= size lets a trailing separator produce an empty last part, which is refused, so
    // "en_" gives none.
    for (int index = 0; start <= name.size(); ++index) {
        auto end = name.find_first_of("_-", start);
        auto part = name.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        // Every part is 1 to 8 letters or digits; "en__GB" fails on its empty middle part.
        if (part.empty() || part.size() > 8 || !std::all_of(part.begin(), part.end(), [](char c) { return isAlpha(c) || isDigit(c); }))
            return std::nullopt;
        if (index == 0) {
            if (part.size() < 2 || part.size() > 3 || !std::all_of(part.begin(), part.end(), isAlpha))
                return std::nullopt;
            for (char c : part)
                tag += lower(c);
        } else {
            tag += '-';
            // Four letters is a script, made title case ("hans" becomes "Hans"); two letters is a
            // region, made upper case; anything else, such as "419", is copied as it is.
            if (part.size() == 4 && std::all_of(part.begin(), part.end(), isAlpha)) {
                tag += upper(part[0]);
                for (char c : part.substr(1))
                    tag += lower(c);
            } else if (part.size() == 2 && std::all_of(part.begin(), part.end(), isAlpha)) {
                tag += upper(part[0]);
                tag += upper(part[1]);
            } else {
                tag += part;
            }
        }
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    return tag;
}

std::vector<std::string> Locale::languagesFromEnvironment(const char* language, const char* lcAll,
    const char* lcMessages, const char* lang)
{
    std::vector<std::string> list;
    if (language && *language) {
        std::string_view rest(language);
        while (true) {
            auto colon = rest.find(':');
            if (auto tag = languageTag(rest.substr(0, colon)))
                appendUnique(list, std::move(*tag));
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
        // When LANGUAGE names nothing usable, the single-variable rule below applies instead.
        if (!list.empty())
            return list;
    }
    for (const char* value : {lcAll, lcMessages, lang}) {
        // Only the first variable that is set and not empty decides: LC_ALL=C yields an empty list
        // even when LANG names a language.
        if (value && *value) {
            if (auto tag = languageTag(value))
                list.push_back(std::move(*tag));
            return list;
        }
    }
    return list;
}

std::vector<std::string> Locale::preferredLanguages()
{
    {
        // The list is copied under the lock; the environment is read outside it.
        std::lock_guard lock(overrideMutex());
        if (overrideSlot())
            return *overrideSlot();
    }
    return languagesFromEnvironment(std::getenv("LANGUAGE"), std::getenv("LC_ALL"), std::getenv("LC_MESSAGES"),
        std::getenv("LANG"));
}

void Locale::setPreferredLanguagesForTesting(std::optional<std::vector<std::string>> languages)
{
    std::lock_guard lock(overrideMutex());
    overrideSlot() = std::move(languages);
}

} // namespace foundation
