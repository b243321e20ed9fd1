#pragma once
// URLs from fixed texts, query items and reading a file URL whole. Callable from any thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLComponents.h"

namespace kykit {

// The URL of a fixed, well-formed text (the application's link constants). An ill-formed text is a
// programming error: the program stops with "ill-formed URL: <text>".
foundation::URL makeURL(std::string_view text);

// Appends one item (a value of none gives the bare name) to the components' query items, starting
// from an empty list when there is no query.
void appendQueryItem(foundation::URLComponents& components, std::string name, std::optional<std::string> value);

// How a file is read; each choice reads the whole file into memory here.
enum class ReadingOptions { none, mappedIfSafe, uncached, alwaysMapped };

// The whole contents of a file URL. A URL that is not a file URL, a missing file, a folder or an
// unreadable file gives an NSError in "NSCocoaErrorDomain" (262 not a file URL, 260 no such file,
// 257 no permission, 256 otherwise) naming the file.
std::expected<foundation::Data, foundation::NSError> dataContentsOf(const foundation::URL& url,
    ReadingOptions options = ReadingOptions::none);

} // namespace kykit
