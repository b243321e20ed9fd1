/*
 * Writes each non-fatal error as one JSON line through a JSONLinesWriter that exists only with
 * collection enabled; without it recordError returns at once.
 */
#include "platform/services/CrashReporter.h"

#include <nlohmann/json.hpp>

#include "platform/foundation/Date.h"
#include "platform/services/detail/JSONLinesWriter.h"

namespace services {

// m_file is declared first, so it is initialised before the writer that reads it.
CrashReporter::CrashReporter(std::filesystem::path file, CrashCollection collection)
    : m_file(std::move(file))
    , m_writer(collection == CrashCollection::enabled ? std::make_unique<detail::JSONLinesWriter>(m_file, "CrashReporter") : nullptr)
{
}

CrashReporter::~CrashReporter() = default;

std::shared_ptr<foundation::DispatchQueue> CrashReporter::queue() const
{
    return m_writer ? m_writer->queue() : nullptr;
}

void CrashReporter::recordError(const foundation::NSError& error)
{
    if (!m_writer)
        return;
    m_writer->append({
        {"type", "nonFatal"},
        {"domain", error.domain()},
        {"code", error.code()},
        {"description", error.localizedDescription()},
        {"time", foundation::Date::now().timeIntervalSince1970},
    });
}

} // namespace services
