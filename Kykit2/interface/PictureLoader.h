#pragma once
// Fetches one picture at a time for a declarative view: the address must be https, the blocking
// read runs on a background queue (URLSession's, with its timeout and size cap, on the global
// queue by default), and the decoded picture is handed back on the main queue, but only while the
// loader is still alive. A view keeps its loader in a State field, so the loader lives exactly as
// long as the view's place in the displayed tree: a picture that arrives after the view left is
// dropped. A read that fails, or data that are no picture, are logged ("Network") and reach the
// caller as an error, so that it can try again later.
//
// Made and used on the main thread; shared with the pending read through a weak reference only.

#include <expected>
#include <functional>
#include <memory>
#include <string>

#include "platform/foundation/DispatchQueue.h"
#include "platform/foundation/NSError.h"
#include "platform/foundation/PropertyList.h"
#include "platform/foundation/URL.h"
#include "platform/uikit/UIImage.h"

namespace kykit {

// Where pictures come from: a blocking read of an address, and the queue it runs on.
struct PictureSource {
    std::function<std::expected<foundation::Data, foundation::NSError>(const foundation::URL&)> read;
    std::shared_ptr<foundation::DispatchQueue> queue;

    // Empty members become URLSession::shared() and the global queue at utility quality.
    PictureSource resolved() const;
};

class PictureLoader {
public:
    using Result = std::expected<uikit::UIImagePtr, std::string>;

    explicit PictureLoader(PictureSource source = {}) : m_source(source.resolved()) {}

    // Whether a read is running; a second fetch is refused meanwhile.
    bool isLoading() const { return m_loading; }

    // Starts reading `address` (`what` names the picture in the log) and calls `done` on the main
    // queue with the picture or the logged reason. Returns false, calling nothing, while another
    // read runs. An address that is no https URL fails at once (still through `done`, later).
    bool fetch(const std::weak_ptr<PictureLoader>& self, const std::string& address, const std::string& what,
        std::function<void(const Result&)> done);

private:
    PictureSource m_source;
    bool m_loading = false;
};

} // namespace kykit
