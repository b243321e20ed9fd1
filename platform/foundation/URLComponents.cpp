/*
 * Splits a URL into the text before its query, the query and the fragment, lets the query be read
 * or replaced as name-value items, and joins the three back into a string; only the query is
 * re-encoded, the rest is kept as written.
 */
#include "platform/foundation/URLComponents.h"

namespace foundation {

// With no "?" or "#", find_first_of gives npos and substr takes the whole text.
URLComponents::URLComponents(const URL& url)
    // In a URL reference the first "?" or "#" ends the path: neither may stand unencoded before it.
    : m_beforeQuery(url.absoluteString().substr(0, url.absoluteString().find_first_of("?#")))
    , m_query(url.query())
    , m_fragment(url.fragment())
{
}

std::optional<URLComponents> URLComponents::parse(std::string_view text)
{
    auto url = URL::parse(text);
    if (!url)
        return std::nullopt;
    return URLComponents(*url);
}

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const
{
    if (!m_query)
        return std::nullopt;
    std::vector<URLQueryItem> items;
    // A present but empty query (a trailing "?") gives an empty list, while no query gives none.
    if (m_query->empty())
        return items;
    std::string_view rest(*m_query);
    while (true) {
        auto amp = rest.find('&');
        auto item = rest.substr(0, amp);
        // Splits at the first "=" only: a=b=c is name a with value b=c, and a=1&b&c= gives (a, 1),
        // (b, none), (c, empty).
        auto eq = item.find('=');
        if (eq == std::string_view::npos)
            items.push_back({percentDecode(item), std::nullopt});
        else
            items.push_back({percentDecode(item.substr(0, eq)), percentDecode(item.substr(eq + 1))});
        if (amp == std::string_view::npos)
            break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items)
{
    // No items removes the query; an empty list keeps an empty one, so string() then ends with
    // "?".
    if (!items) {
        m_query.reset();
        return;
    }
    std::string query;
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto& item = (*items)[i];
        if (i > 0)
            query += '&';
        // The queryItem encoding escapes &, = and +, so names and values read back unchanged
        // through queryItems.
        query += percentEncode(item.name, URLPart::queryItem);
        if (item.value)
            query += '=' + percentEncode(*item.value, URLPart::queryItem);
    }
    m_query = std::move(query);
}

std::string URLComponents::string() const
{
    std::string out = m_beforeQuery;
    if (m_query)
        out += "?" + *m_query;
    if (m_fragment)
        out += "#" + *m_fragment;
    return out;
}

} // namespace foundation
