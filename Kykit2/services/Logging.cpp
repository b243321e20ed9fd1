#include "Kykit2/services/Logging.h"

#include "platform/foundation/Bundle.h"
#include "platform/foundation/NoDestructor.h"

namespace kykit {

using foundation::OSLog;
using foundation::OSLogType;

OSLog makeOSLog(std::string category)
{
    return OSLog(foundation::Bundle::main()->bundleIdentifier().value_or(""), std::move(category));
}

// The shared log objects are never destroyed: a movie writer's completion may log through them on
// its own thread while the program exits and its statics go away.
const OSLog& Logs::app()
{
    static const foundation::NoDestructor<OSLog> log(makeOSLog("App"));
    return *log;
}

const OSLog& Logs::ui()
{
    static const foundation::NoDestructor<OSLog> log(makeOSLog("UI"));
    return *log;
}

const OSLog& Logs::network()
{
    static const foundation::NoDestructor<OSLog> log(makeOSLog("Network"));
    return *log;
}

const OSLog& Logs::database()
{
    static const foundation::NoDestructor<OSLog> log(makeOSLog("Database"));
    return *log;
}

void logError(std::string_view message, const OSLog& log)
{
    foundation::writeLog(log, OSLogType::error, message);
}

void logDefault(std::string_view message, const OSLog& log)
{
    foundation::writeLog(log, OSLogType::default_, message);
}

void logInfo(std::string_view message, const OSLog& log)
{
    foundation::writeLog(log, OSLogType::info, message);
}

void logDebug(std::string_view message, const OSLog& log)
{
    foundation::writeLog(log, OSLogType::debug, message);
}

void logError(const foundation::NSError& error, const OSLog& log)
{
    logError(error.localizedDescription(), log);
}

} // namespace kykit
