/*
 * Builds the two text forms of an error and stops the program on a programming error. Both forms
 * read the message from the user-information entry under NSLocalizedDescriptionKey only when that
 * entry holds text; any other value there counts as no message.
 */
#include "platform/foundation/NSError.h"

#include <cstdio>
#include <cstdlib>

#include "platform/foundation/Console.h"
#include "platform/foundation/OSLog.h"
#include "platform/foundation/NoDestructor.h"

namespace foundation {

NSError NSError::withDescription(std::string domain, long code, std::string message)
{
    return NSError(std::move(domain), code, Dictionary{{NSLocalizedDescriptionKey, PropertyList(std::move(message))}});
}

std::string NSError::localizedDescription() const
{
    if (auto it = m_userInfo.find(NSLocalizedDescriptionKey); it != m_userInfo.end() && it->second.isText())
        return *it->second.text();
    // Example: domain "NSCocoaErrorDomain", code 2048 and no text message give "The operation
    // couldn’t be completed. (NSCocoaErrorDomain error 2048.)".
    return "The operation couldn\u2019t be completed. (" + m_domain + " error " + std::to_string(m_code) + ".)";
}

std::string NSError::description() const
{
    std::string message = "(null)";
    if (auto it = m_userInfo.find(NSLocalizedDescriptionKey); it != m_userInfo.end() && it->second.isText())
        message = *it->second.text();
    std::string text = "Error Domain=" + m_domain + " Code=" + std::to_string(m_code) + " \"" + message + "\"";
    if (!m_userInfo.empty()) {
        text += " UserInfo={";
        bool first = true;
        for (const auto& [key, value] : m_userInfo) {
            if (!first)
                text += ", ";
            // The loop covers every entry, the description key included, so a text message appears
            // both in quotes and again inside UserInfo.
            text += key + "=" + describe(value);
            first = false;
        }
        text += "}";
    }
    return text;
}

void fatalError(const std::string& message)
{
    static const NoDestructor<OSLog> log("", "Fatal");
    writeLog(*log, OSLogType::error, "Fatal error: " + message);
    // Output is flushed first because std::abort skips the normal exit path that would write
    // buffered output.
    flushConsoles();
    std::abort();
}

} // namespace foundation
