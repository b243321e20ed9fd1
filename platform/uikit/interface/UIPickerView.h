#pragma once
// A set of spinning columns (components) of rows, each column with one selected row: the
// platform's picker. The data source says how many components and rows there are; the delegate
// gives titles, widths and row heights and hears the user's choices. Counts are asked again at
// reloadAllComponents; titles each time the picker draws.
//
// The selected row of each column lies in the middle band; the rows next to it show above and
// below. A tap on another row, or a drag of a column, selects that row and tells the delegate
// (didSelectRow); selectRow in code tells nobody. A column without rows has no selected row
// (-1). Main thread only; data source and delegate are held weakly.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/interface/UIView.h"

namespace uikit {

class UIPickerView;

class UIPickerViewDataSource {
public:
    virtual ~UIPickerViewDataSource() = default;
    virtual int numberOfComponents(UIPickerView&) = 0;
    virtual int numberOfRows(UIPickerView&, int component) = 0;
};

class UIPickerViewDelegate {
public:
    virtual ~UIPickerViewDelegate() = default;
    virtual std::optional<std::string> titleForRow(UIPickerView&, int, int) { return std::nullopt; }
    virtual void didSelectRow(UIPickerView&, int, int) {}
    // 0: the columns share the width equally.
    virtual double widthForComponent(UIPickerView&, int) { return 0; }
    static constexpr double UIPickerViewDefaultRowHeight = 32;
};

class UIPickerView : public UIView {
public:
    // The phone's picker height.
    static constexpr double kDefaultHeight = 216;

    static std::shared_ptr<UIPickerView> make(CGRect frame = {});
    UIPickerView(Private, CGRect frame);

    void setDataSource(std::weak_ptr<UIPickerViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<UIPickerViewDelegate> delegate);
    std::shared_ptr<UIPickerViewDataSource> dataSource() const { return m_dataSource.lock(); }
    std::shared_ptr<UIPickerViewDelegate> delegate() const { return m_delegate.lock(); }

    int numberOfComponents() const { return static_cast<int>(m_components.size()); }
    // 0 for a component that does not exist.
    int numberOfRows(int component) const;
    void reloadAllComponents();
    int selectedRow(int component) const;
    // Rows outside the column are clamped into it; nothing for a component that does not exist.
    void selectRow(int row, int component, Animated animated);
    // The rectangle (bounds space) of a row of a component, where it is drawn now.
    CGRect rectForRow(int row, int component) const;
    // The title the delegate gives for the row; empty without one.
    std::string titleForRow(int row, int component) const;

    CGSize sizeThatFits(CGSize size) const override;
    CGSize intrinsicContentSize() const override { return {UIViewNoIntrinsicMetric, kDefaultHeight}; }
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;

protected:
    void drawContents(CGContext& context) override;

private:
    void reloadComponent(int component);
    struct Component {
        int rows = 0;
        int selected = -1;
    };
    std::pair<double, double> columnSpan(int component) const;
    double rowHeight(int component) const;
    int componentAt(double x) const;
    void userSelected(int row, int component);

    std::vector<Component> m_components;
    std::weak_ptr<UIPickerViewDataSource> m_dataSource;
    std::weak_ptr<UIPickerViewDelegate> m_delegate;
    std::optional<CGPoint> m_touchStart;
};

using UIPickerViewPtr = std::shared_ptr<UIPickerView>;

} // namespace uikit
