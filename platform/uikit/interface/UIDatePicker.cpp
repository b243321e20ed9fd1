/*
 * The control keeps its value as a foundation Date, in seconds since 1970, and converts it to and
 * from QDateTime in the chosen zone. The private Wheels object answers the picker view's
 * data-source and delegate calls by mapping each component to a Column from columns(), which
 * depends on the mode. showDate pushes the stored date into the wheel selections. A wheel turn
 * comes back through wheelTurned, which rebuilds the date from the wheels, redisplays it and sends
 * valueChanged. The year range widens so the stored date's year always has a row.
 */
#include "platform/uikit/interface/UIDatePicker.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

namespace uikit {

namespace {

constexpr int kDefaultFirstYear = 1900;
constexpr int kDefaultLastYear = 2100;

// With no identifier the zone is the system's. An identifier Qt does not recognise falls back to
// UTC rather than failing.
QTimeZone zoneOf(const std::optional<std::string>& identifier)
{
    if (!identifier)
        return QTimeZone::systemTimeZone();
    QTimeZone zone(QByteArray::fromStdString(*identifier));
    return zone.isValid() ? zone : QTimeZone::utc();
}

QDateTime toQt(foundation::Date date, const QTimeZone& zone)
{
    // Floor rounds toward earlier times, so 1.2345 s becomes 1234 ms and -0.0005 s becomes -1 ms.
    const auto ms = static_cast<qint64>(std::floor(date.timeIntervalSince1970 * 1000));
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

foundation::Date fromQt(const QDateTime& date)
{
    return foundation::Date::fromTimeIntervalSince1970(static_cast<double>(date.toMSecsSinceEpoch()) / 1000);
}

} // namespace

// The wheels' data source and delegate: the picker's columns, by mode.
class UIDatePicker::Wheels : public UIPickerViewDataSource, public UIPickerViewDelegate {
public:
    explicit Wheels(UIDatePicker& picker) : m_picker(picker) {}

    int numberOfComponents(UIPickerView&) override { return static_cast<int>(m_picker.columns().size()); }
    int numberOfRows(UIPickerView&, int component) override
    {
        switch (column(component)) {
        case Column::month: return 12;
        // The day wheel always has 31 rows; wheelTurned clamps days past the end of a month.
        case Column::day: return 31;
        // With the default range this is 2100 - 1900 + 1 = 201 rows. It is more when the stored
        // date lies outside that range.
        case Column::year: return m_picker.lastYear() - m_picker.firstYear() + 1;
        case Column::hour: return 24;
        case Column::minute: return 60;
        }
        return 0;
    }
    std::optional<std::string> titleForRow(UIPickerView&, int row, int component) override
    {
        switch (column(component)) {
        // Month names come from the default QLocale, in standalone long form; row 0 is the first
        // month.
        case Column::month: return QLocale().standaloneMonthName(row + 1, QLocale::LongFormat).toStdString();
        case Column::day: return std::to_string(row + 1);
        case Column::year: return std::to_string(m_picker.firstYear() + row);
        case Column::hour:
        // Hours and minutes are padded to two digits, so row 5 shows "05".
        case Column::minute: return QStringLiteral("%1").arg(row, 2, 10, QLatin1Char('0')).toStdString();
        }
        return std::nullopt;
    }
    double widthForComponent(UIPickerView& wheels, int component) override
    {
        // Months need room; numbers do not.
        const auto all = m_picker.columns();
        double shares = 0;
        for (auto c : all)
            shares += c == Column::month ? 2.2 : c == Column::year ? 1.4 : 1;
        // Width is shared out by weight after 16 points are set aside. In dateAndTime mode the
        // weights sum to 2.2 + 1 + 1.4 + 1 + 1 = 6.6, so at 320 points one share is 304 / 6.6 ≈
        // 46.1, months get ≈ 101.3 and years ≈ 64.5.
        const double share = (wheels.bounds().width - 16) / shares;
        const auto c = column(component);
        return share * (c == Column::month ? 2.2 : c == Column::year ? 1.4 : 1);
    }
    void didSelectRow(UIPickerView&, int row, int component) override { m_picker.wheelTurned(row, component); }

    // at() throws for a component past the current mode's columns.
    Column column(int component) const { return m_picker.columns().at(static_cast<std::size_t>(component)); }

private:
    UIDatePicker& m_picker;
};

std::shared_ptr<UIDatePicker> UIDatePicker::make(CGRect frame)
{
    return std::make_shared<UIDatePicker>(Private{}, frame);
}

UIDatePicker::UIDatePicker(Private, CGRect frame)
    : UIControl(Private{}, frame)
    , m_date(foundation::Date::now())
    , m_wheels(UIPickerView::make({0, 0, frame.width, frame.height}))
    , m_source(std::make_shared<Wheels>(*this))
{
    addSubview(m_wheels);
    m_wheels->setDelegate(m_source);
    m_wheels->setDataSource(m_source);
    // Selects the rows for the current time before anything else is shown.
    showDate();
}

std::vector<UIDatePicker::Column> UIDatePicker::columns() const
{
    switch (m_mode) {
    case UIDatePickerMode::time: return {Column::hour, Column::minute};
    case UIDatePickerMode::date: return {Column::month, Column::day, Column::year};
    case UIDatePickerMode::dateAndTime: return {Column::month, Column::day, Column::year, Column::hour, Column::minute};
    }
    return {};
}

int UIDatePicker::firstYear() const
{
    const QTimeZone zone = zoneOf(m_timeZone);
    return std::min(kDefaultFirstYear, toQt(m_date, zone).date().year());
}

int UIDatePicker::lastYear() const
{
    const QTimeZone zone = zoneOf(m_timeZone);
    return std::max(kDefaultLastYear, toQt(m_date, zone).date().year());
}

void UIDatePicker::setDatePickerMode(UIDatePickerMode mode)
{
    m_mode = mode;
    // Reloads before showDate, so the wheel has the new mode's components when rows are selected.
    m_wheels->reloadAllComponents();
    showDate();
}

void UIDatePicker::setDate(foundation::Date date, Animated)
{
    m_date = date;
    showDate();
}

void UIDatePicker::setTimeZone(std::optional<std::string> identifier)
{
    m_timeZone = std::move(identifier);
    // A new zone can shift the shown year and with it the year range, so the rows are reloaded
    // before reselecting.
    m_wheels->reloadAllComponents();
    showDate();
}

void UIDatePicker::showDate()
{
    const QDateTime shown = toQt(m_date, zoneOf(m_timeZone));
    const auto all = columns();
    for (std::size_t i = 0; i < all.size(); ++i) {
        int row = 0;
        switch (all[i]) {
        case Column::month: row = shown.date().month() - 1; break;
        case Column::day: row = shown.date().day() - 1; break;
        // Rows count from firstYear; with a range starting at 1900, the year 2024 is row 124.
        case Column::year: row = shown.date().year() - firstYear(); break;
        case Column::hour: row = shown.time().hour(); break;
        case Column::minute: row = shown.time().minute(); break;
        }
        m_wheels->selectRow(row, static_cast<int>(i), Animated::no);
    }
}

void UIDatePicker::wheelTurned(int row, int component)
{
    const QTimeZone zone = zoneOf(m_timeZone);
    const QDateTime now = toQt(m_date, zone);
    int year = now.date().year();
    int month = now.date().month();
    int day = now.date().day();
    int hour = now.time().hour();
    int minute = now.time().minute();
    // Only the turned column changes; every other field keeps the stored date's value in the zone.
    switch (columns().at(static_cast<std::size_t>(component))) {
    case Column::month: month = row + 1; break;
    case Column::day: day = row + 1; break;
    case Column::year: year = firstYear() + row; break;
    case Column::hour: hour = row; break;
    case Column::minute: minute = row; break;
    }
    // The 31st of a shorter month is its last day.
    day = std::min(day, QDate(year, month, 1).daysInMonth());
    // QTime(hour, minute) has zero seconds, which is why a turned wheel yields a date at a whole
    // minute.
    const QDateTime chosen(QDate(year, month, day), QTime(hour, minute), zone);
    // The picker holds itself for the rest of the call, because a valueChanged action may drop the
    // last outside reference to it.
    auto self = shared_from_this();
    m_date = fromQt(chosen);
    showDate();
    sendActions(UIControlEvents::valueChanged);
}

CGSize UIDatePicker::sizeThatFits(CGSize size) const
{
    // A width of zero or less is replaced by 320; the height is always the picker view's default.
    return {size.width > 0 ? size.width : 320, UIPickerView::kDefaultHeight};
}

void UIDatePicker::layoutSubviews()
{
    m_wheels->setFrame(bounds());
    // The wheels are marked for redisplay so the column widths are recomputed from the new bounds.
    m_wheels->setNeedsDisplay();
}

} // namespace uikit
