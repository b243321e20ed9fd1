/*
 * Keeps the allowed URLs and lowercased schemes under one mutex. The answerer that install() gives
 * the shared application calls canOpen, which records each URL asked about and matches its exact
 * text or its lowercased scheme. The destructor removes that answerer only if install() ran.
 */
#include "support/FakeURLOpener.h"

#include <algorithm>

#include "platform/foundation/TextCase.h"
#include "platform/uikit/UIApplication.h"

namespace testing_support {

void FakeURLOpener::allowURL(std::string url)
{
    std::lock_guard lock(m_mutex);
    m_urls.push_back(std::move(url));
}

void FakeURLOpener::allowScheme(std::string scheme)
{
    std::lock_guard lock(m_mutex);
    m_schemes.push_back(foundation::asciiLowercased(scheme));
}

bool FakeURLOpener::canOpen(const foundation::URL& url) const
{
    std::lock_guard lock(m_mutex);
    // Recorded before matching, so asked() also lists the URLs that were refused.
    m_asked.push_back(url.absoluteString());
    return std::find(m_urls.begin(), m_urls.end(), url.absoluteString()) != m_urls.end()
        || std::find(m_schemes.begin(), m_schemes.end(), foundation::asciiLowercased(url.scheme())) != m_schemes.end();
}

FakeURLOpener::~FakeURLOpener()
{
    // The application keeps the answerer, which points at this fake.
    if (m_installed)
        uikit::UIApplication::shared().setCanOpenURLAnswerer(nullptr);
}

void FakeURLOpener::install()
{
    // The lambda captures this, so the fake must live as long as the answerer stays installed.
    uikit::UIApplication::shared().setCanOpenURLAnswerer([this](const foundation::URL& url) { return canOpen(url); });
    m_installed = true;
}

std::vector<std::string> FakeURLOpener::asked() const
{
    std::lock_guard lock(m_mutex);
    return m_asked;
}

} // namespace testing_support
