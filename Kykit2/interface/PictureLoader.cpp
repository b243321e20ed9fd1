/*
 * Fetches a picture with one read at a time, guarded by m_loading on the main queue. The https
 * check, the read and the decoding all run on the source queue, and the result returns on main
 * through a weak reference to the loader.
 */
#include "Kykit2/interface/PictureLoader.h"

#include "Kykit2/services/Logging.h"
#include "platform/foundation/URLSession.h"
#include "platform/uikit/interface/ImageCoding.h"

namespace kykit {

PictureSource PictureSource::resolved() const
{
    // Works on a copy, so the caller's source keeps its empty members.
    PictureSource source = *this;
    if (!source.read)
        source.read = [](const foundation::URL& url) { return foundation::URLSession::shared().data(url); };
    if (!source.queue)
        source.queue = foundation::DispatchQueue::global(foundation::QualityOfService::utility);
    return source;
}

bool PictureLoader::fetch(const std::weak_ptr<PictureLoader>& self, const std::string& address, const std::string& what,
    std::function<void(const Result&)> done)
{
    // m_loading is read and written only on the main queue, so fetch must be called there.
    foundation::DispatchQueue::main()->assertCurrent();
    if (m_loading)
        return false;
    m_loading = true;
    const auto url = foundation::URL::parse(address);
    const bool https = url && url->scheme() == "https";
    // Copied so that the background work never touches the loader itself.
    auto read = m_source.read;
    foundation::DispatchQueue::main()->asyncAndReply(
        m_source.queue,
        [url, https, read, address, what]() -> Result {
            // The check runs here, not before the dispatch, so a bad address also reaches done
            // asynchronously and clears m_loading.
            if (!https)
                return std::unexpected("The " + what + " address is no https URL, not loaded: \"" + address + "\"");
            auto data = read(*url);
            if (!data)
                return std::unexpected("No " + what + " picture from " + address + ": " + data.error().localizedDescription());
            if (auto picture = uikit::imageWithData(*data))
                return picture;
            return std::unexpected("The " + what + " at " + address + " is no picture (" + std::to_string(data->size()) + " bytes)");
        },
        [self, done = std::move(done)](Result result) {
            auto loader = self.lock();
            // When the loader is gone, m_loading stays set and done is never called.
            if (!loader)
                return; // the view left the screen; nothing is shown
            loader->m_loading = false;
            // Failures are logged before done sees them.
            if (!result)
                logError(result.error(), Logs::network());
            done(result);
        });
    return true;
}

} // namespace kykit
