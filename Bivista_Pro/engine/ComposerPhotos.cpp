// The Composer's photo path: the pictures of one frame encoded as PNGs on the global queue, side
// by side, and saved to the photo library once every one of them is back.

#include <string>

#include "Bivista_Pro/engine/App.h"
#include "Bivista_Pro/engine/AppError.h"
#include "Bivista_Pro/engine/Composer.h"
#include "Kykit2/services/Logging.h"
#include "VeRorere/CaptureDevices.h"
#include "VeRorere/PhotoLibraryManager.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/OSLog.h"

namespace bivista {

namespace {

// One picture turned by `inverse` (the saving orientation undone) and encoded as a 16-bit Display
// P3 PNG; none when it cannot be encoded (an endless picture, or a context that gives up).
std::optional<foundation::Data> encodePicture(coreimage::CIContext& context, const CIImage& picture,
    const avfoundation::CGAffineTransform& inverse)
{
    try {
        const auto colorSpace = coreimage::CGColorSpace::named("kCGColorSpaceDisplayP3").value_or(coreimage::CGColorSpace::deviceRGB());
        const CIImage turned = inverse.isIdentity() ? picture : picture.transformed(inverse);
        return context.pngRepresentation(turned, coreimage::CIFormat::kCIFormatRGBAh, colorSpace, {});
    } catch (...) {
        return std::nullopt;
    }
}

} // namespace

// The answers of one photo's pictures, in the pictures' order (Composer queue).
struct Composer::PhotoBatch {
    explicit PhotoBatch(std::size_t count) : results(count), outstanding(count) {}
    std::vector<std::optional<foundation::Data>> results;
    std::size_t outstanding;
};

avfoundation::CGAffineTransform Composer::savingTransform() const
{
    // Without the back camera's connection there is nothing to turn from: the pictures stay as
    // delivered.
    auto backOutput = backCameraVideoDataOutput();
    auto connection = backOutput ? backOutput->connection(avfoundation::AVMediaType::video) : nullptr;
    return connection ? verorere::rotationTransform(*connection, videoOrientation()) : avfoundation::CGAffineTransform::identity();
}

void Composer::setPhotoLibraryFactory(PhotoLibraryFactory factory)
{
    std::lock_guard lock(m_sharedMutex);
    m_photoLibraryFactory = std::move(factory);
}

std::shared_ptr<verorere::PhotoLibraryManager> Composer::makePhotoLibrary() const
{
    PhotoLibraryFactory factory;
    {
        std::lock_guard lock(m_sharedMutex);
        factory = m_photoLibraryFactory;
    }
    auto library = factory ? factory() : nullptr;
    return library ? library : std::make_shared<verorere::PhotoLibraryManager>();
}

void Composer::savePhotos(const std::vector<CIImage>& pictures)
{
    // At once, so that the next frame does not take another photo.
    setIsShootingPhoto(false);
    m_queue->async([weakSelf = weak_from_this(), pictures] {
        if (auto self = weakSelf.lock())
            self->encodePhotos(pictures);
    });
}

void Composer::encodePhotos(const std::vector<CIImage>& pictures)
{
    m_queue->assertCurrent();
    auto batch = std::make_shared<PhotoBatch>(pictures.size());
    if (pictures.empty()) {
        savePhotoBatch(*batch);
        return;
    }
    // Three full-size 16-bit PNGs one after the other would take most of the second a photo may
    // take, so each is encoded on its own (the context takes calls from several threads at once).
    // The Composer queue goes on with the frames meanwhile; the answers come back to it.
    const auto inverse = savingTransform().inverted();
    const auto& pool = foundation::DispatchQueue::global(foundation::QualityOfService::userInitiated);
    for (std::size_t i = 0; i < pictures.size(); ++i) {
        m_queue->asyncAndReply(pool,
            [context = m_ciContext, picture = pictures[i], inverse] { return encodePicture(*context, picture, inverse); },
            [weakSelf = weak_from_this(), batch, i](std::optional<foundation::Data> png) {
                auto self = weakSelf.lock();
                if (!self)
                    return;
                batch->results[i] = std::move(png);
                if (--batch->outstanding == 0)
                    self->savePhotoBatch(*batch);
            });
    }
}

void Composer::savePhotoBatch(const PhotoBatch& batch)
{
    m_queue->assertCurrent();
    auto encoded = std::make_shared<std::vector<foundation::Data>>();
    std::size_t failures = 0;
    for (const auto& result : batch.results) {
        if (result)
            encoded->push_back(*result);
        else
            ++failures;
    }
    auto locationManager = App::shared().locationManager();
    auto location = locationManager ? locationManager->latestLocation() : std::nullopt;
    auto library = makePhotoLibrary();
    // The library answers on its own thread, possibly after the Composer is gone: the answer holds
    // the Composer weakly and what it reports, its log included, by value.
    library->savePhotos(*encoded, std::move(location),
        [weakSelf = weak_from_this(), library, encoded, failures, log = kykit::Logs::app()](verorere::PhotoLibraryManager::Result result) {
            auto& center = foundation::NotificationCenter::defaultCenter();
            if (!result) {
                kykit::logError(result.error(), log);
                postAppError(center, result.error());
                return;
            }
            kykit::logInfo("Photo saved", log);
            if (auto self = weakSelf.lock()) {
                if (auto callback = self->composerPhotoTaken())
                    callback(PhotoResult(*encoded));
            }
            if (failures > 0) {
                // The pictures that encoded are saved; the user still learns that some are missing.
                auto error = foundation::NSError::withDescription("", 0,
                    failures == 1 ? "One picture of the photo could not be encoded and was not saved."
                                  : std::to_string(failures) + " pictures of the photo could not be encoded and were not saved.");
                kykit::logError(error, log);
                postAppError(center, error);
            }
        });
}

std::optional<foundation::Data> Composer::compositeFramePNGData() const
{
    auto encode = compositeFramePNGEncoder();
    return encode ? encode() : std::nullopt;
}

std::function<std::optional<foundation::Data>()> Composer::compositeFramePNGEncoder() const
{
    auto frame = compositeFrame();
    if (!frame || frame->isEmpty())
        return {};
    return [context = m_ciContext, frame = std::move(*frame), transform = savingTransform().inverted()]() -> std::optional<foundation::Data> {
        return encodePicture(*context, frame, transform);
    };
}

} // namespace bivista
