#pragma once
// A URL taken apart at its query, so that query items can be read and changed one by one and the
// text assembled again. The query is kept percent-encoded: queryItems() decodes and setQueryItems
// encodes, so an item holding "&", "=", "+", "#" or a space survives the trip. Everything before
// the query and the fragment after it stay exactly as written. A value type, like URL.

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
    explicit URLComponents(const URL& url);
    // The parts of a text, or none when it is not a URL reference.
    static std::optional<URLComponents> parse(std::string_view text);

    // The query split at "&" and at each item's first "=", decoded; none without a query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    // Encodes each name and value; none removes the query, an empty list leaves a bare "?".
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);

    // The assembled text, a URL reference again: the query items are encoded so that none can
    // end the query early.
    std::string string() const;

private:
    std::string m_beforeQuery; // scheme, authority and path, as written
    std::optional<std::string> m_query;
    std::optional<std::string> m_fragment;
};

} // namespace foundation
