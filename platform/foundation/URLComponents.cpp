#include "platform/foundation/URLComponents.h"

namespace foundation {

namespace {

bool isSchemeText(std::string_view s)
{
    auto alpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
    if (s.empty() || !alpha(s[0]))
        return false;
    for (char c : s)
        if (!alpha(c) && !(c >= '0' && c <= '9') && c != '+' && c != '-' && c != '.')
            return false;
    return true;
}

} // namespace

URLComponents::URLComponents(const URL& url)
{
    if (auto scheme = url.scheme(); !scheme.empty())
        m_scheme = scheme;
    m_userInfo = url.userInfo();
    setHost(url.host());
    m_port = url.port();
    m_path = url.percentEncodedPath();
    m_query = url.query();
    m_fragment = url.fragment();
}

std::optional<URLComponents> URLComponents::parse(std::string_view text)
{
    auto url = URL::parse(text);
    if (!url)
        return std::nullopt;
    return URLComponents(*url);
}

std::optional<std::string> URLComponents::host() const
{
    return m_host ? std::optional(percentDecode(*m_host)) : std::nullopt;
}

void URLComponents::setHost(std::optional<std::string> host)
{
    if (!host)
        m_host.reset();
    else
        m_host = host->find(':') != std::string::npos ? *host : percentEncode(*host, URLPart::host);
}

std::string URLComponents::path() const { return percentDecode(m_path); }

void URLComponents::setPath(std::string_view path) { m_path = percentEncode(path, URLPart::path); }

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const
{
    if (!m_query)
        return std::nullopt;
    std::vector<URLQueryItem> items;
    if (m_query->empty())
        return items;
    std::string_view rest(*m_query);
    while (true) {
        auto amp = rest.find('&');
        auto item = rest.substr(0, amp);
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
    if (!items) {
        m_query.reset();
        return;
    }
    std::string query;
    for (std::size_t i = 0; i < items->size(); ++i) {
        auto& item = (*items)[i];
        if (i > 0)
            query += '&';
        query += percentEncode(item.name, URLPart::queryItem);
        if (item.value)
            query += '=' + percentEncode(*item.value, URLPart::queryItem);
    }
    m_query = std::move(query);
}

std::optional<std::string> URLComponents::fragment() const
{
    return m_fragment ? std::optional(percentDecode(*m_fragment)) : std::nullopt;
}

std::optional<std::string> URLComponents::string() const
{
    bool authority = m_host || m_userInfo || m_port;
    if (m_scheme && !isSchemeText(*m_scheme))
        return std::nullopt;
    if (authority && !m_path.empty() && m_path.front() != '/')
        return std::nullopt;
    if (!authority && m_path.starts_with("//"))
        return std::nullopt;
    if (m_port && (*m_port < 0 || *m_port > 65535))
        return std::nullopt;
    // Without a scheme or authority, a first segment holding ":" would read as a scheme.
    if (!m_scheme && !authority && m_path.find(':') < m_path.find('/'))
        return std::nullopt;

    std::string out;
    if (m_scheme)
        out += *m_scheme + ":";
    if (authority) {
        out += "//";
        if (m_userInfo)
            out += *m_userInfo + "@";
        if (m_host)
            out += m_host->find(':') != std::string::npos ? "[" + *m_host + "]" : *m_host;
        if (m_port)
            out += ":" + std::to_string(*m_port);
    }
    out += m_path;
    if (m_query)
        out += "?" + *m_query;
    if (m_fragment)
        out += "#" + *m_fragment;
    // A host set by hand may still hold what no URL can (an IPv6 text with a slash, say).
    if (!URL::parse(out) && !out.empty())
        return std::nullopt;
    return out;
}

std::optional<URL> URLComponents::url() const
{
    auto text = string();
    return text ? URL::parse(*text) : std::nullopt;
}

} // namespace foundation
