#pragma once
// A window on the offscreen platform showing a declarative view, with the platform clock, the URL
// opener and the picture reads under the test's control.

#include <atomic>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Kykit2/interface/PictureLoader.h"
#include "platform/foundation/ManualRunLoop.h"
#include "platform/services/URLOpener.h"
#include "platform/swiftui/SwiftUI.h"
#include "platform/uikit/interface/Pointer.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UIWindow.h"
#include "platform/uikit/interface/UIWindowScene.h"
#include "support/interface/QtTestSupport.h"
#include "support/RecordingURLOpener.h"

namespace kykit_testing {

struct HostedView {
    bool qt = (testing_support::ensureQtApplication(), true);
    foundation::ManualRunLoop loop;
    testing_support::RecordingURLOpener opener;
    std::shared_ptr<uikit::UIWindowScene> scene = uikit::UIWindowScene::make({}, nullptr);
    std::shared_ptr<uikit::UIWindow> window = uikit::UIWindow::make(scene);
    std::shared_ptr<swiftui::UIHostingController> controller;

    explicit HostedView(swiftui::AnyView root, uikit::CGSize size = {375, 667})
    {
        opener.install();
        controller = swiftui::UIHostingController::make(std::move(root));
        window->setFrame({0, 0, size.width, size.height});
        window->setRootViewController(controller);
        window->makeKeyAndVisible();
        settle();
    }
    ~HostedView()
    {
        window->setHidden(true);
        settle();
        opener.uninstall();
    }
    void settle()
    {
        for (int i = 0; i < 3; ++i) {
            testing_support::pumpEvents();
            window->layoutIfNeeded();
        }
    }
    void advance(double seconds)
    {
        loop.advance(seconds);
        settle();
    }
    // The screen on top: the sheet when one shows.
    std::shared_ptr<uikit::UIViewController> top() const
    {
        std::shared_ptr<uikit::UIViewController> shown = controller;
        while (shown->presentedViewController())
            shown = shown->presentedViewController();
        return shown;
    }
    void click(uikit::CGPoint at)
    {
        pointer::click(*window, at);
        settle();
    }
    // Clicks the middle of the label showing `text` on the top screen; false when none shows it.
    bool clickText(const std::string& text, int times = 1);
};

template <class T>
void collect(const uikit::UIViewPtr& view, std::vector<std::shared_ptr<T>>& found)
{
    if (view->isHidden())
        return;
    if (auto typed = std::dynamic_pointer_cast<T>(view))
        found.push_back(typed);
    for (const auto& subview : view->subviews())
        collect(subview, found);
}

template <class T>
std::vector<std::shared_ptr<T>> all(const uikit::UIViewPtr& view)
{
    std::vector<std::shared_ptr<T>> found;
    collect(view, found);
    return found;
}

inline uikit::CGRect windowFrame(const uikit::UIView& view)
{
    return view.convertRect(view.bounds(), nullptr);
}

// The texts of the labels under `view`, in depth-first order (top to bottom in a list).
inline std::vector<std::string> texts(const uikit::UIViewPtr& view)
{
    std::vector<std::string> found;
    for (const auto& label : all<uikit::UILabel>(view))
        found.push_back(label->text());
    return found;
}

inline std::shared_ptr<uikit::UILabel> labelWithText(const uikit::UIViewPtr& view, const std::string& text)
{
    for (const auto& label : all<uikit::UILabel>(view))
        if (label->text() == text)
            return label;
    return nullptr;
}

inline bool HostedView::clickText(const std::string& text, int times)
{
    auto label = labelWithText(top()->view(), text);
    if (!label)
        return false;
    const auto frame = windowFrame(*label);
    for (int i = 0; i < times; ++i)
        pointer::click(*window, {frame.x + frame.width / 2, frame.y + frame.height / 2});
    settle();
    return true;
}

// Picture reads that the test answers: each read is counted, remembers its thread, and returns
// what the test set; they run on a serial queue of their own, which the test drains.
struct FakePictures {
    std::shared_ptr<foundation::DispatchQueue> queue = foundation::DispatchQueue::create("test.pictures");
    std::shared_ptr<std::atomic<int>> reads = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<std::vector<std::string>> addresses = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<foundation::Data> answer = std::make_shared<foundation::Data>();
    std::shared_ptr<std::atomic<bool>> readOnMain = std::make_shared<std::atomic<bool>>(false);
    std::thread::id mainThread = std::this_thread::get_id();

    kykit::PictureSource source() const
    {
        return {[reads = reads, addresses = addresses, answer = answer, readOnMain = readOnMain, main = mainThread](
                    const foundation::URL& url) -> std::expected<foundation::Data, foundation::NSError> {
                    ++*reads;
                    addresses->push_back(url.absoluteString());
                    if (std::this_thread::get_id() == main)
                        *readOnMain = true;
                    return *answer;
                },
            queue};
    }
    // Lets the reads posted so far run; their replies then wait on the main queue.
    void drain() const { queue->sync([] {}); }
    FakePictures() = default;
    FakePictures(const FakePictures&) = delete;
    FakePictures& operator=(const FakePictures&) = delete;
    ~FakePictures() { release(); }
    // Keeps the reads from running until release(), so that the test sees what comes first.
    void hold()
    {
        auto gate = std::make_shared<std::promise<void>>();
        m_gate = gate;
        queue->async([opened = gate->get_future().share()] { opened.wait(); });
    }
    void release()
    {
        if (m_gate)
            m_gate->set_value();
        m_gate.reset();
    }

private:
    std::shared_ptr<std::promise<void>> m_gate;

public:
};

// A small PNG of one colour.
inline foundation::Data pngOf(uikit::UIColor color, int side = 8)
{
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(side * side * 4));
    for (std::size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = static_cast<std::uint8_t>(color.blue * 255);
        pixels[i + 1] = static_cast<std::uint8_t>(color.green * 255);
        pixels[i + 2] = static_cast<std::uint8_t>(color.red * 255);
        pixels[i + 3] = 255;
    }
    return *uikit::UIImage::make(side, side, 1, pixels)->pngData();
}

} // namespace kykit_testing
