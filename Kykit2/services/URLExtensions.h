#pragma once
// URLs from fixed texts, query items, reading a file URL whole, and fetching JSON from a URL and
// decoding it. Callable from any thread; `fetchDecodable` blocks the calling thread for the load, so
// call it from a serial or global queue, never from the main thread.

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/JSONDecoder.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/URL.h"
#include "platform/foundation/URLComponents.h"
#include "platform/foundation/URLSession.h"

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

// Loads the URL with the session (the response status is not looked at, so an error page is decoded
// like any other body), then decodes T with a new decoder given the three strategies, in that order.
// Transport and decoding errors come back unchanged. T supplies the static `decode` that
// foundation::JSONDecoder describes.
template <typename T>
std::expected<T, foundation::NSError> fetchDecodable(const foundation::URLSession& session, const foundation::URL& url,
    foundation::JSONDecoder::KeyDecodingStrategy keyStrategy = foundation::JSONDecoder::KeyDecodingStrategy::useDefaultKeys,
    foundation::JSONDecoder::DataDecodingStrategy dataStrategy = foundation::JSONDecoder::DataDecodingStrategy::base64,
    foundation::JSONDecoder::DateDecodingStrategy dateStrategy = foundation::JSONDecoder::DateDecodingStrategy::deferredToDate)
{
    auto data = session.data(url);
    if (!data)
        return std::unexpected(data.error());
    foundation::JSONDecoder decoder;
    decoder.keyDecodingStrategy = keyStrategy;
    decoder.dataDecodingStrategy = dataStrategy;
    decoder.dateDecodingStrategy = dateStrategy;
    return decoder.decode<T>(*data);
}

} // namespace kykit
