// The sheet modifier: while its binding holds, a hosting controller of the sheet's content is
// presented over the top of the window's presentation chain. Each presentation is a new
// controller, so the content's state starts afresh; however the sheet ends, the binding is set
// back to false.

#include "platform/swiftui/UIHostingController.h"
#include "platform/swiftui/detail/Node.h"

namespace swiftui::detail {

namespace {

struct SheetData {
    std::shared_ptr<UIHostingController> controller;
    ~SheetData()
    {
        // The place that showed the sheet is gone: so is the sheet.
        if (controller && controller->presentingViewController())
            controller->dismiss(uikit::Animated::no);
    }
};

class SheetElement final : public Element {
public:
    SheetElement(AnyView content, Binding<bool> isPresented, std::function<AnyView()> sheet)
        : m_content(std::move(content)), m_isPresented(std::move(isPresented)), m_sheet(std::move(sheet)) {}

    bool isEmpty() const override { return m_content.element()->isEmpty(); }
    void update(Node& node) const override
    {
        node.setChildren({m_content});
        if (!node.data)
            node.data = std::make_shared<SheetData>();
        auto data = std::static_pointer_cast<SheetData>(node.data);
        const bool wanted = m_isPresented.get();
        if (wanted && !data->controller) {
            present(node, data);
        } else if (wanted) {
            data->controller->setRootView(m_sheet());
        } else if (data->controller) {
            auto controller = std::move(data->controller);
            data->controller.reset();
            controller->dismiss(uikit::Animated::yes);
        }
    }

private:
    void present(Node& node, const std::shared_ptr<SheetData>& data) const
    {
        auto environment = node.environment();
        auto slot = std::make_shared<std::weak_ptr<UIHostingController>>();
        environment.presentationMode = Binding<PresentationMode>(
            [slot] {
                auto controller = slot->lock();
                if (!controller || !controller->presentingViewController())
                    return PresentationMode();
                return PresentationMode([slot] {
                    if (auto presented = slot->lock())
                        presented->dismiss(uikit::Animated::yes);
                });
            },
            [](PresentationMode) {});
        auto controller = UIHostingController::make(m_sheet(), environment);
        *slot = controller;
        data->controller = controller;
        controller->setDismissHandler([weakData = std::weak_ptr<SheetData>(data), weakController = std::weak_ptr(controller),
                                          binding = m_isPresented] {
            auto sheetData = weakData.lock();
            if (sheetData && sheetData->controller && sheetData->controller == weakController.lock()) {
                sheetData->controller.reset();
                binding.set(false);
            }
        });
        node.host().afterUpdate([&host = node.host(), weakData = std::weak_ptr<SheetData>(data), controller] {
            auto sheetData = weakData.lock();
            if (!sheetData || sheetData->controller != controller)
                return;
            if (auto presenter = host.presenter())
                presenter->present(controller, uikit::Animated::yes);
            else
                // Not in a window yet: the host evaluates again when it is, and presents then.
                sheetData->controller.reset();
        });
    }

    AnyView m_content;
    Binding<bool> m_isPresented;
    std::function<AnyView()> m_sheet;
};

} // namespace

AnyView sheet(const AnyView& view, Binding<bool> isPresented, std::function<AnyView()> content)
{
    return AnyView(std::make_shared<SheetElement>(view, std::move(isPresented), std::move(content)));
}

} // namespace swiftui::detail
