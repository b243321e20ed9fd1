#pragma once
// Log records by category. Every record is one finished text, written as a single public argument:
// callers build the whole message (names, numbers, error descriptions) before the call, and the
// text is never redacted. The subsystem of every log object is the main bundle's identifier, or the
// empty text when it has none.
//
// The library's shared categories are made once, on first use (thread-safe), and kept until the
// process ends (never destroyed, so a thread still running at exit may log through them); the log
// functions hold no state and may be called from any thread or queue.

#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/foundation/OSLog.h"

namespace kykit {

// A new log object of the category, with the main bundle's identifier (or "") as subsystem.
foundation::OSLog makeOSLog(std::string category);

// The library's shared log objects.
struct Logs {
    static const foundation::OSLog& app();      // "App": the capture engine and the application
    static const foundation::OSLog& ui();       // "UI"
    static const foundation::OSLog& network();  // "Network"
    static const foundation::OSLog& database(); // "Database": the stored-data stack
};

void logError(std::string_view message, const foundation::OSLog& log);
void logDefault(std::string_view message, const foundation::OSLog& log);
void logInfo(std::string_view message, const foundation::OSLog& log);
void logDebug(std::string_view message, const foundation::OSLog& log);

// The error's localised description, at error level.
void logError(const foundation::NSError& error, const foundation::OSLog& log);

} // namespace kykit
