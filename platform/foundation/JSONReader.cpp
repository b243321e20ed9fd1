/*
 * Implements the reader's cursor. Every subscript makes a new reader that shares the same State,
 * so the decoder and the first fault travel with every reader of one document. A member or element
 * that is not there points at one shared static null. Later reads through it still extend the path
 * and report "is missing" at the full path.
 */
#include "platform/foundation/JSONReader.h"

#include <cmath>

#include "platform/foundation/JSONDecoder.h"
#include "platform/foundation/NoDestructor.h"

namespace foundation {

namespace {

constexpr const char* kCocoaErrorDomain = "NSCocoaErrorDomain";

} // namespace

JSONReader::JSONReader(const nlohmann::json& document, const JSONDecoder* decoder)
    : m_value(&document), m_state(std::make_shared<State>())
{
    // The decoder is held by pointer, not copied, so it must outlive the document's readers.
    m_state->decoder = decoder;
}

JSONReader::JSONReader(const nlohmann::json& value, std::string path, std::shared_ptr<State> state)
    : m_value(&value), m_path(std::move(path)), m_state(std::move(state))
{
}

const nlohmann::json& JSONReader::none()
{
    // This value is never destroyed, so references to it stay valid however late a reader runs.
    static const NoDestructor<nlohmann::json> null;
    return *null;
}

JSONReader JSONReader::operator[](std::string_view key) const
{
    // Members join with a dot and elements with brackets: "cameras", then "cameras[1]", then
    // "cameras[1].width".
    std::string path = m_path.empty() ? std::string(key) : m_path + "." + std::string(key);
    if (m_value->is_object())
        if (auto it = m_value->find(std::string(key)); it != m_value->end())
            return JSONReader(*it, std::move(path), m_state);
    return JSONReader(none(), std::move(path), m_state);
}

JSONReader JSONReader::operator[](std::size_t index) const
{
    std::string path = m_path + "[" + std::to_string(index) + "]";
    if (m_value->is_array() && index < m_value->size())
        return JSONReader((*m_value)[index], std::move(path), m_state);
    return JSONReader(none(), std::move(path), m_state);
}

bool JSONReader::contains(std::string_view key) const
{
    // Also true for a member whose value is null, which isNull cannot tell apart from an absent
    // member.
    return m_value->is_object() && m_value->contains(std::string(key));
}

bool JSONReader::object() const
{
    if (m_value->is_object())
        return true;
    // A null value, whether absent or written as null, is reported with 4865; any other kind is
    // reported with 4864.
    record(m_value->is_null() ? kValueNotFound : kValueCorrupt, m_value->is_null() ? "is missing" : "must be an object");
    return false;
}

bool JSONReader::array() const
{
    if (m_value->is_array())
        return true;
    record(m_value->is_null() ? kValueNotFound : kValueCorrupt, m_value->is_null() ? "is missing" : "must be an array");
    return false;
}

std::vector<JSONReader> JSONReader::elements() const
{
    std::vector<JSONReader> out;
    if (!array())
        return out;
    out.reserve(m_value->size());
    for (std::size_t i = 0; i < m_value->size(); ++i)
        out.push_back((*this)[i]);
    return out;
}

std::vector<std::string> JSONReader::keys() const
{
    std::vector<std::string> out;
    // Unlike elements, a non-object records no fault here.
    if (m_value->is_object())
        for (const auto& [key, value] : m_value->items())
            out.push_back(key);
    return out;
}

void JSONReader::fail(std::string_view fault) const
{
    record(kValueCorrupt, fault);
}

void JSONReader::record(long code, std::string_view fault) const
{
    // Later faults are dropped. At the root, the path reads "the document".
    if (!m_state->error)
        m_state->error = NSError::withDescription(kCocoaErrorDomain, code,
            (m_path.empty() ? std::string("the document") : m_path) + ": " + std::string(fault));
}

bool JSONReader::finite() const
{
    // Called only after is_number has passed, since a non-number cannot be read as a double.
    return std::isfinite(m_value->get<double>());
}

std::optional<Date> JSONReader::readDate() const
{
    // Without a decoder, the reader uses the default strategies: base64 data and the platform's
    // own date numbers.
    const JSONDecoder defaults;
    auto date = (m_state->decoder ? *m_state->decoder : defaults).date(*m_value);
    if (date)
        return *date;
    record(kValueCorrupt, date.error());
    return std::nullopt;
}

std::optional<Data> JSONReader::readData() const
{
    const JSONDecoder defaults;
    auto data = (m_state->decoder ? *m_state->decoder : defaults).data(*m_value);
    if (data)
        return *data;
    record(kValueCorrupt, data.error());
    return std::nullopt;
}

} // namespace foundation
