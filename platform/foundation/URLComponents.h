#pragma once
// The parts of a URL, to be read and changed one by one and assembled again. Parts are kept
// percent-encoded; the plain accessors decode and the plain setters encode, so a query item
// holding "&", "=", "+", "#" or a space survives the trip. A value type, like URL.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/foundation/URL.h"

namespace foundation {

struct URLQueryItem {
    std::string name;
    std::optional<std::string> value; // none: the item is the name alone ("?flag")
    bool operator==(const URLQueryItem&) const = default;
};

class URLComponents {
public:
    URLComponents() = default;
    explicit URLComponents(const URL& url);
    // The parts of a text, or none when it is not a URL reference.
    static std::optional<URLComponents> parse(std::string_view text);

    const std::optional<std::string>& scheme() const { return m_scheme; }
    void setScheme(std::optional<std::string> scheme) { m_scheme = std::move(scheme); }

    std::optional<std::string> host() const;
    void setHost(std::optional<std::string> host);
    std::optional<int> port() const { return m_port; }

    std::string path() const;
    void setPath(std::string_view path);
    const std::string& percentEncodedPath() const { return m_path; }

    // The query split at "&" and at each item's first "=", decoded; none without a query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // Encodes each name and value; none removes the query, an empty list leaves a bare "?".
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    std::optional<std::string> fragment() const;

    // The assembled text; none when the parts cannot make a URL (a path not starting with "/"
    // after a host, a path starting with "//" without one, a scheme that is not a scheme).
    std::optional<std::string> string() const;
    std::optional<URL> url() const;

private:
    std::optional<std::string> m_scheme;
    std::optional<std::string> m_userInfo;
    std::optional<std::string> m_host; // percent-encoded, brackets removed
    std::optional<int> m_port;
    std::string m_path;
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

} // namespace foundation
