#pragma once
// A list of rows in sections, plain or grouped (sections apart on a grey background, with their
// titles above them). The data source says how many sections and rows there are and
// makes each row's cell, dequeued by reuse identifier from the classes registered for it; the
// delegate hears selections and may give header and footer views and heights. Heights are
// automatic unless given: a cell is as tall as its content needs at the table's width
// (UITableViewCell.h), a header as its view or its title, a footer as its view.
//
// reloadData asks again at the next layout pass; every row's cell is made then (the tables of
// this program are short), so cellForRow answers for any row. A cell of a reload goes back to
// its identifier's pool at the next reload and is handed out again after prepareForReuse.
// Dequeuing a cell for an identifier nobody registered stops the program; a header or footer
// gives none instead. A tap on a row highlights it while the finger is down and selects it when
// it lifts (the delegate's didSelectRow). Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/uikit/interface/IndexPath.h"
#include "platform/uikit/interface/UIScrollView.h"
#include "platform/uikit/interface/UITableViewCell.h"

namespace uikit {

class UITableView;

class UITableViewDataSource {
public:
    virtual ~UITableViewDataSource() = default;
    virtual int numberOfSections(UITableView&) { return 1; }
    virtual int numberOfRows(UITableView& tableView, int section) = 0;
    virtual std::shared_ptr<UITableViewCell> cellForRow(UITableView& tableView, IndexPath indexPath) = 0;
    virtual std::optional<std::string> titleForHeader(UITableView&, int) { return std::nullopt; }
};

class UITableViewDelegate {
public:
    virtual ~UITableViewDelegate() = default;
    virtual void didSelectRow(UITableView&, IndexPath) {}
    virtual std::shared_ptr<UIView> viewForHeader(UITableView&, int) { return nullptr; }
    virtual std::shared_ptr<UIView> viewForFooter(UITableView&, int) { return nullptr; }
};

class UITableView : public UIScrollView {
public:
    enum class Style { plain, grouped, insetGrouped };
    enum class SeparatorStyle { none, singleLine };
    static constexpr double automaticDimension = -1;

    static std::shared_ptr<UITableView> make(Style style = Style::plain, CGRect frame = {});
    UITableView(Private, Style style, CGRect frame);

    Style style() const { return m_style; }
    void setDataSource(std::weak_ptr<UITableViewDataSource> dataSource);
    void setDelegate(std::weak_ptr<UITableViewDelegate> delegate);
    std::shared_ptr<UITableViewDataSource> dataSource() const { return m_dataSource.lock(); }

    using CellFactory = std::function<std::shared_ptr<UITableViewCell>(const std::string& reuseIdentifier)>;
    using HeaderFooterFactory = std::function<std::shared_ptr<UITableViewHeaderFooterView>(const std::string& reuseIdentifier)>;
    // A class registered again under an identifier replaces the earlier one.
    void registerCell(const std::string& reuseIdentifier, CellFactory make);
    void registerHeaderFooter(const std::string& reuseIdentifier, HeaderFooterFactory make);
    template <class Cell>
    void registerCellClass(const std::string& reuseIdentifier)
    {
        registerCell(reuseIdentifier, [](const std::string& id) {
            return std::make_shared<Cell>(Private{}, UITableViewCell::CellStyle::default_, id);
        });
    }
    template <class View>
    void registerHeaderFooterClass(const std::string& reuseIdentifier)
    {
        registerHeaderFooter(reuseIdentifier, [](const std::string& id) { return std::make_shared<View>(Private{}, id); });
    }
    bool hasRegisteredCell(const std::string& reuseIdentifier) const { return m_cellFactories.contains(reuseIdentifier); }

    // A reused cell of the identifier, or a new one of its registered class; stops the program for
    // an identifier nobody registered.
    std::shared_ptr<UITableViewCell> dequeueReusableCell(const std::string& reuseIdentifier, IndexPath indexPath);
    // None for an identifier nobody registered.
    std::shared_ptr<UITableViewHeaderFooterView> dequeueReusableHeaderFooterView(const std::string& reuseIdentifier);

    void reloadData();
    int numberOfSections() const;
    int numberOfRows(int section) const;
    std::shared_ptr<UITableViewCell> cellForRow(IndexPath indexPath) const;
    CGRect rectForRow(IndexPath indexPath) const;
    std::shared_ptr<UIView> headerView(int section) const;
    std::shared_ptr<UIView> footerView(int section) const;

    std::optional<IndexPath> indexPathForSelectedRow() const { return m_selected; }
    void selectRow(std::optional<IndexPath> indexPath, Animated animated);
    void deselectRow(IndexPath indexPath, Animated animated);

    double rowHeight() const { return m_rowHeight; }

    std::shared_ptr<UIView> tableFooterView() const { return m_tableFooter; }
    void setTableFooterView(std::shared_ptr<UIView> view);

    void layoutSubviews() override;
    void touchesBegan(const UITouchSet& touches, const UIEvent* event) override;
    void touchesMoved(const UITouchSet& touches, const UIEvent* event) override;
    void touchesEnded(const UITouchSet& touches, const UIEvent* event) override;
    void touchesCancelled(const UITouchSet& touches, const UIEvent* event) override;

private:
    std::shared_ptr<UITableViewDelegate> tableDelegate() const { return m_delegate.lock(); }
    std::optional<IndexPath> indexPathForRow(CGPoint point) const;
    struct Supplement {
        std::shared_ptr<UIView> view;
        // A header's title, when its view is none.
        std::shared_ptr<UILabel> title;
        double y = 0;
        double height = 0;
    };
    struct Section {
        Supplement header;
        std::vector<std::shared_ptr<UITableViewCell>> cells;
        std::vector<double> rowY;
        std::vector<double> rowHeight;
        Supplement footer;
    };

    void reload();
    void measure(double width);
    void recycle();
    Supplement makeSupplement(int section, bool header);
    double supplementHeight(Supplement& supplement, int section, bool header, double width);

    Style m_style;
    std::weak_ptr<UITableViewDataSource> m_dataSource;
    std::weak_ptr<UITableViewDelegate> m_delegate;
    std::map<std::string, CellFactory> m_cellFactories;
    std::map<std::string, HeaderFooterFactory> m_headerFactories;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewCell>>> m_cellPool;
    std::map<std::string, std::vector<std::shared_ptr<UITableViewHeaderFooterView>>> m_headerPool;
    std::vector<Section> m_sections;
    bool m_needsReload = true;
    double m_measuredWidth = -1;
    std::optional<IndexPath> m_selected;
    std::optional<IndexPath> m_touched;
    bool m_allowsSelection = true;
    double m_rowHeight = automaticDimension;
    double m_estimatedRowHeight = 44;
    SeparatorStyle m_separatorStyle = SeparatorStyle::singleLine;
    std::shared_ptr<UIView> m_tableHeader;
    std::shared_ptr<UIView> m_tableFooter;
};

using UITableViewPtr = std::shared_ptr<UITableView>;

} // namespace uikit
