/*
 * Loads JSON interface files written into a temporary main bundle and checks what UINib builds
 * from them: object properties, subview trees, outlets to the owner and between objects, and log
 * records for properties that do not fit. The fixture points the main bundle at a fresh directory
 * and registers LineView, so files can name that class. TestXibView loads the file named after its
 * class, with itself as owner, and adopts the view that the contentView outlet gives it. Files
 * that do not exist, owners left unconnected and files with faults in their structure are checked
 * to make no view. InterfaceValue's parsers are checked on good and bad values.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "platform/foundation/Bundle.h"
#include "platform/foundation/OSLog.h"
#include "platform/uikit/interface/InterfaceValue.h"
#include "platform/uikit/interface/UILabel.h"
#include "platform/uikit/interface/UINib.h"
#include "support/TempHome.h"
#include "support/interface/QtTestSupport.h"
#include "support/LogCapture.h"

using namespace uikit;

namespace {

// A drawn view of the kind the kit makes: settings exposed by name, one redraw per change.
class LineView : public UIView, public NSKeyValueCoding {
public:
    LineView() : UIView(Private{}, CGRect{}) {}
    // Returns true only for a known key whose value parses as the expected kind; the test below
    // shows the loader logs each false as a skipped property, as for wobble and for alpha given
    // "half".
    bool setValueForKey(const nlohmann::json& value, std::string_view key) override
    {
        if (key == "position") {
            auto text = InterfaceValue::text(value);
            // The comma expression stores the text only when it parsed and then yields true; a
            // value that does not parse leaves position unchanged and yields false.
            return text && (position = *text, true);
        }
        if (key == "lineColor") {
            auto color = InterfaceValue::color(value);
            return color && (lineColor = *color, true);
        }
        if (key == "linePadding") {
            auto padding = InterfaceValue::number(value);
            return padding && (linePadding = *padding, true);
        }
        // Takes over the loader's own "hidden", as a view that collapses when hidden does.
        if (key == "hidden") {
            auto hidden = InterfaceValue::boolean(value);
            // Records that the key reached this class and still hides the view through setHidden,
            // so isHidden agrees with hiddenThroughKey.
            return hidden && (hiddenThroughKey = *hidden, setHidden(*hidden), true);
        }
        return false;
    }
    bool setOutletForKey(const std::shared_ptr<UIView>& object, std::string_view key) override
    {
        // Accepts only the caption outlet, and only when the object is a UILabel; a failed cast
        // leaves caption null and returns false.
        return key == "caption" && (caption = std::dynamic_pointer_cast<UILabel>(object)) != nullptr;
    }
    // Stores whether caption was already connected when the loader calls this, which the test uses
    // to check that outlets are connected first.
    void awakeFromNib() override { awokeWithCaption = caption != nullptr; }

    std::string position = "none";
    UIColor lineColor = UIColor::lightGray();
    double linePadding = 10;
    bool hiddenThroughKey = false;
    std::shared_ptr<UILabel> caption;
    bool awokeWithCaption = false;
};

// A view that takes its content from the interface file named after its class, as the kit's
// nib-backed view will.
class TestXibView : public UIView, public NSKeyValueCoding {
public:
    // Starts at 200 by 100 so the adopted content view takes that size; the class name chooses the
    // file to load.
    explicit TestXibView(std::string className) : UIView(Private{}, CGRect{0, 0, 200, 100}), m_className(std::move(className)) {}
    bool setOutletForKey(const std::shared_ptr<UIView>& object, std::string_view key) override
    {
        // contentView takes any view; line keeps a LineView, or null if the object is of another
        // class.
        if (key == "contentView")
            contentView = object;
        else if (key == "line")
            line = std::dynamic_pointer_cast<LineView>(object);
        else
            return false;
        return true;
    }
    void loadContentFromNib()
    {
        (void)UINib::loadNibNamed(m_className, *foundation::Bundle::main(), this);
        if (contentView) {
            // Fills the owner's bounds, 200 by 100 here, whatever frame the file gave it.
            contentView->setFrame(bounds());
            addSubview(contentView);
        } else {
            foundation::printLine("Warning: contentView is not connected to " + m_className + ".xib");
        }
    }
    std::shared_ptr<UIView> contentView;
    std::shared_ptr<LineView> line;

private:
    std::string m_className;
};

// One content view holding a label and a LineView; the LineView's wobble and alpha values fit no
// property, and its caption outlet and both owner outlets name ids in this file.
const char* kCard = R"({
  "objects": [
    {"class": "UIView", "id": "content",
     "properties": {"backgroundColor": "#FF8000", "cornerRadius": 8, "tag": 7},
     "subviews": [
       {"class": "UILabel", "id": "caption",
        "properties": {"text": "Hope you try this app", "textColor": {"white": 1}, "numberOfLines": 2, "frame": [8, 8, 184, 40]}},
       {"class": "LineView", "id": "line",
        "properties": {"position": "middle", "lineColor": {"red": 1, "green": 0, "blue": 0}, "linePadding": 4, "hidden": true,
                       "wobble": 3, "alpha": "half"},
        "outlets": {"caption": "caption"}}
     ]}
  ],
  "ownerOutlets": {"contentView": "content", "line": "line"}
})";

struct Fixture {
    // Declared first, so the comma expression starts the Qt application before bundle is made and
    // before the constructor body runs.
    bool qt = (testing_support::ensureQtApplication(), true);
    std::filesystem::path bundle = testing_support::makeTempDir("bundle");
    Fixture()
    {
        ::setenv("BIVISTA_MAIN_BUNDLE", bundle.c_str(), 1);
        // Lets interface files name LineView as a class; the factory makes a fresh view for each
        // object that names it.
        UINib::registerClass("LineView", [] { return std::make_shared<LineView>(); });
    }
    // Writes name.xib.json into the bundle, e.g. CardView.xib.json, the file that
    // loadNibNamed("CardView", ...) reads.
    void file(const std::string& name, const std::string& text) const { testing_support::writeFile(bundle / (name + ".xib.json"), text); }
};

} // namespace

TEST(UINibTests, AnInterfaceFileSetsPropertiesBuildsSubviewsAndConnectsOutlets)
{
    Fixture f;
    f.file("CardView", kCard);
    // Installed before loading so both the skip records and any console line are caught; it is
    // uninstalled at the end.
    auto capture = testing_support::LogCapture::install();
    TestXibView card("CardView");
    card.loadContentFromNib();

    ASSERT_TRUE(card.contentView);
    ASSERT_EQ(card.subviews().size(), 1u);
    EXPECT_EQ(card.subviews()[0], card.contentView);
    // The size comes from the owner's 200 by 100 bounds, as the file gives the content view no
    // frame.
    EXPECT_EQ(card.contentView->frame(), (CGRect{0, 0, 200, 100}));
    // #FF8000 reads as full red, 0x80 = 128 of 255 for green, no blue, and alpha 1.
    EXPECT_EQ(card.contentView->backgroundColor(), (UIColor{1, 128 / 255.0, 0, 1}));
    EXPECT_EQ(card.contentView->tag(), 7);
    EXPECT_EQ(card.contentView->layer().cornerRadius(), 8);

    ASSERT_EQ(card.contentView->subviews().size(), 2u);
    auto caption = std::dynamic_pointer_cast<UILabel>(card.contentView->subviews()[0]);
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->text(), "Hope you try this app");
    EXPECT_EQ(caption->textColor(), UIColor::white());
    EXPECT_EQ(caption->numberOfLines(), 2);
    EXPECT_EQ(caption->frame(), (CGRect{8, 8, 184, 40}));

    ASSERT_TRUE(card.line);
    EXPECT_EQ(card.line, card.contentView->subviews()[1]);
    EXPECT_EQ(card.line->position, "middle");
    EXPECT_EQ(card.line->lineColor, (UIColor{1, 0, 0, 1}));
    EXPECT_EQ(card.line->linePadding, 4);
    EXPECT_TRUE(card.line->hiddenThroughKey) << "the class's own key comes first";
    EXPECT_TRUE(card.line->isHidden());
    EXPECT_EQ(card.line->caption, caption);
    EXPECT_TRUE(card.line->awokeWithCaption) << "awakeFromNib runs once the outlets are connected";

    // The two unfit properties are logged and skipped; everything else applied.
    EXPECT_EQ(card.line->alpha(), 1);
    ASSERT_EQ(capture->records().size(), 2u);
    EXPECT_EQ(capture->records()[0].category, "Interface files");
    // alpha is logged before wobble; nlohmann::json keeps object keys sorted by default, which
    // gives this order.
    EXPECT_EQ(capture->records()[0].message, "LineView has no property alpha that takes \"half\"; skipped");
    EXPECT_EQ(capture->records()[1].message, "LineView has no property wobble that takes 3; skipped");
    // The skips go to the log only, never to the console.
    EXPECT_TRUE(capture->consoleLines().empty());
    capture->uninstall();
}

TEST(UINibTests, WithoutAFileOrAContentViewOutletTheViewWarnsAndStaysEmpty)
{
    Fixture f;
    f.file("UnconnectedView", R"({"objects": [{"class": "UIView", "id": "content"}]})");
    // MissingView has no file and UnconnectedView has no ownerOutlets; both leave contentView null
    // and so print the same warning.
    for (const char* name : {"MissingView", "UnconnectedView"}) {
        SCOPED_TRACE(name);
        auto capture = testing_support::LogCapture::install();
        TestXibView view(name);
        view.loadContentFromNib();
        EXPECT_FALSE(view.contentView);
        EXPECT_TRUE(view.subviews().empty());
        EXPECT_EQ(capture->consoleLines(), (std::vector<std::string>{"Warning: contentView is not connected to " + std::string(name) + ".xib"}));
        capture->uninstall();
    }
    // With no owner, loading a name that has no file still fails, here with error code 260.
    auto missing = UINib::loadNibNamed("MissingView", *foundation::Bundle::main(), nullptr);
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().code(), 260);
}

TEST(UINibTests, AFileWithAFaultInItsStructureMakesNoViewAndSaysWhere)
{
    Fixture f;
    struct Case {
        const char* name;
        std::string text;
        std::string says;
    } cases[] = {
        {"not JSON", "{\"objects\": [", ""},
        {"no objects", R"({"views": []})", "no list of objects"},
        {"unknown class", R"({"objects": [{"class": "UIView", "subviews": [{"class": "Gizmo"}]}]})", "objects[0].subviews[0] names the unknown class Gizmo"},
        {"repeated id", R"({"objects": [{"class": "UIView", "id": "a"}, {"class": "UILabel", "id": "a"}]})", "objects[1] repeats the id a"},
        {"outlet to nowhere", R"({"objects": [{"class": "UIView", "id": "a"}], "ownerOutlets": {"contentView": "b"}})",
            "file.ownerOutlets.contentView names the unknown id b"},
        {"subviews not a list", R"({"objects": [{"class": "UIView", "subviews": {"class": "UIView"}}]})", "subviews that are not a list"},
    };
    // Each case overwrites Faulty.xib.json and loads it with a fresh owner.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        f.file("Faulty", c.text);
        auto capture = testing_support::LogCapture::install();
        TestXibView view("Faulty");
        auto result = UINib::loadNibNamed("Faulty", *foundation::Bundle::main(), &view);
        ASSERT_FALSE(result);
        // An empty expected text, as for "not JSON", is found at position 0 of any description, so
        // that case checks only that loading fails.
        EXPECT_NE(result.error().localizedDescription().find(c.says), std::string::npos) << result.error().localizedDescription();
        EXPECT_FALSE(view.contentView) << "no outlet is connected from a refused file";
        capture->uninstall();
    }
}

TEST(UINibTests, InterfaceValuesReadTheUsualKindsAndRefuseOtherShapes)
{
    using nlohmann::json;
    // Eight hex digits carry alpha last: 0x80 gives 128/255.
    EXPECT_EQ(InterfaceValue::color("#FF000080"), (UIColor{1, 0, 0, 128 / 255.0}));
    EXPECT_EQ(InterfaceValue::color(json{{"white", 0.5}, {"alpha", 0.25}}), UIColor::withWhite(0.5, 0.25));
    EXPECT_EQ(InterfaceValue::rect(json{1, 2, 3, 4}), (CGRect{1, 2, 3, 4}));
    // Refused: a colour name, five hex digits, digits that are not hex, a component above 1, a
    // missing blue and a bare number.
    for (const json& bad : {json("red"), json("#12345"), json("#GG0000"), json{{"red", 2}, {"green", 0}, {"blue", 0}},
             json{{"red", 1}, {"green", 0}}, json(3)})
        EXPECT_FALSE(InterfaceValue::color(bad)) << bad.dump();
    // Refused: three numbers instead of four, a negative width, and a string in place of a number.
    for (const json& bad : {json{1, 2, 3}, json{1, 2, -3, 4}, json{1, "2", 3, 4}})
        EXPECT_FALSE(InterfaceValue::rect(bad)) << bad.dump();
    // Neither parser converts between JSON kinds: the string "1" is not a number and the integer 1
    // is not a boolean.
    EXPECT_FALSE(InterfaceValue::number("1"));
    EXPECT_FALSE(InterfaceValue::boolean(1));
}
