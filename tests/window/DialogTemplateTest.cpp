// Dialog templates read from JSON: the template the program carries, and what
// a malformed or odd template reads as.
#include "window/DialogTemplate.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

using Kind = DialogControlTemplate::Kind;

// Template 146 comes from the program's own store through LoadDialogTemplate, not from text the
// test supplies, so this pins down both the loader and the data it carries.
TEST(DialogTemplate, Template146IsCarriedByTheProgram)
{
    const std::optional<DialogTemplate> t = LoadDialogTemplate(146);
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->id, 146);
    EXPECT_EQ(t->size, (CSize{309, 83}));
    EXPECT_EQ(t->fontFace, "MS Shell Dlg");
    EXPECT_EQ(t->fontPoints, 8);
    EXPECT_TRUE(t->popup);

    struct Expected {
        int id;
        Kind kind;
        const char* text;
        CRect rect;
        bool visible, disabled, tabStop, border;
    };
    // The controls are compared by index, so their order in the template is checked too. Only 1031
    // is disabled, only the progress bar 1029 is hidden and bordered, and neither static nor
    // progress bar takes a tab stop.
    const Expected controls[] = {
        {1036, Kind::DefPushButton, "选择版本(&O)", {33, 62, 83, 76}, true, false, true, false},
        {1031, Kind::PushButton, "自动更新(&A)", {130, 62, 180, 76}, true, true, true, false},
        {1030, Kind::PushButton, "退  出(&X)", {227, 62, 277, 76}, true, false, true, false},
        {1029, Kind::Progress, "", {24, 37, 280, 53}, false, false, false, true},
        {1040, Kind::CenteredStatic, "请选择需要升级的打印机版本文件！", {24, 14, 279, 31}, true, false, false, false},
    };
    // Asserting the count first keeps the indexed loop below from reading past t->controls.
    ASSERT_EQ(t->controls.size(), std::size(controls));
    for (std::size_t i = 0; i < std::size(controls); ++i) {
        const DialogControlTemplate& c = t->controls[i];
        const Expected& e = controls[i];
        // The index is printed here because on an id mismatch the expected id would not name the
        // row; every later check prints the expected id.
        EXPECT_EQ(c.id, e.id) << i;
        EXPECT_EQ(c.kind, e.kind) << e.id;
        EXPECT_EQ(c.text, e.text) << e.id;
        EXPECT_EQ(c.rect, e.rect) << e.id;
        EXPECT_EQ(c.visible, e.visible) << e.id;
        EXPECT_EQ(c.disabled, e.disabled) << e.id;
        EXPECT_EQ(c.tabStop, e.tabStop) << e.id;
        EXPECT_EQ(c.border, e.border) << e.id;
    }
}

TEST(DialogTemplate, UnknownTemplateIsMissing)
{
    // Ids the program does not carry read as nullopt rather than as an empty template, and 0 is
    // not a valid id.
    EXPECT_FALSE(LoadDialogTemplate(147).has_value());
    EXPECT_FALSE(LoadDialogTemplate(0).has_value());
}

// Templates that must be refused as a whole.
struct Refused {
    std::string name;
    std::string json;
};

// gtest calls this to print a parameter, so a failure shows the row's name instead of the raw
// bytes of the struct.
void PrintTo(const Refused& row, std::ostream* out)
{
    *out << row.name;
}

class RefusedTemplate : public ::testing::TestWithParam<Refused> {};

TEST_P(RefusedTemplate, ReadsAsNothing)
{
    // The JSON is printed with a failure so the text that was wrongly accepted can be seen.
    EXPECT_FALSE(ParseDialogTemplate(GetParam().json).has_value()) << GetParam().json;
}

// The rows cover broken syntax, text after the object, a top level that is not an object, and a
// size that is missing or not exactly two numbers. They also cover controls with a missing or
// unknown kind, a rect that is missing or not four numbers, and a control that is not an object. A
// single bad control refuses the whole template.
INSTANTIATE_TEST_SUITE_P(
    DialogTemplate, RefusedTemplate,
    ::testing::Values(
        Refused{"NotJson", "{\"size\": [1, 2]"},
        Refused{"TrailingText", "{\"size\": [1, 2]} x"},
        Refused{"NotAnObject", "[1, 2]"},
        Refused{"NoSize", "{\"id\": 1}"},
        Refused{"SizeWithThreeNumbers", "{\"size\": [1, 2, 3]}"},
        Refused{"SizeNotAnArray", "{\"size\": 12}"},
        Refused{"UnknownKind", R"({"size": [1, 2], "controls": [{"kind": "listbox", "rect": [0, 0, 1, 1]}]})"},
        Refused{"KindMissing", R"({"size": [1, 2], "controls": [{"rect": [0, 0, 1, 1]}]})"},
        Refused{"RectWithThreeNumbers", R"({"size": [1, 2], "controls": [{"kind": "progress", "rect": [0, 0, 1]}]})"},
        Refused{"RectMissing", R"({"size": [1, 2], "controls": [{"kind": "progress"}]})"},
        Refused{"ControlNotAnObject", R"({"size": [1, 2], "controls": [7]})"}),
    NameOf{});

// Unlike the refused rows, a field of the wrong type does not reject the template; it reads as its
// default. The string "146" gives id 0, the font's numeric face gives "", the string points give
// the default 8, and a style given as a string sets no popup.
TEST(DialogTemplate, ValuesOfTheWrongTypeReadAsTheirDefaults)
{
    const std::optional<DialogTemplate> t = ParseDialogTemplate(R"({
        "id": "146", "size": [2.5, 40.0], "font": {"face": 3, "points": "9"}, "style": "WS_POPUP",
        "controls": [{"id": 1e12, "kind": "pushbutton", "text": 5, "rect": [1, "2", 3.0, 4], "flags": "visible"}]
    })");
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->id, 0);
    EXPECT_EQ(t->size, (CSize{0, 40})) << "a fraction is no whole number; 40.0 is";
    EXPECT_EQ(t->fontFace, "");
    EXPECT_EQ(t->fontPoints, 8);
    EXPECT_FALSE(t->popup) << "a style that is no list names no style";
    ASSERT_EQ(t->controls.size(), 1u);
    const DialogControlTemplate& c = t->controls[0];
    EXPECT_EQ(c.id, 0) << "too large for an id";
    EXPECT_EQ(c.text, "");
    // The string "2" reads as 0 and 3.0 as the whole number 3. The expected (1, 0, 4, 4) fits the
    // four numbers being left, top, width and height: right is 1+3 and bottom is 0+4.
    EXPECT_EQ(c.rect, CRect(1, 0, 4, 4));
    // Flags given as a string rather than a list set no flags at all.
    EXPECT_FALSE(c.visible);
}

// A non-string entry such as 1 in a flags list is skipped rather than refusing the template, and a
// flag left out reads as false: control 0 has no "visible", so it is hidden. DS_SETFONT in the
// style does not supply a font.
TEST(DialogTemplate, FlagsAndStyleAreWordsInAList)
{
    const std::optional<DialogTemplate> t = ParseDialogTemplate(R"({
        "size": [10, 20], "style": ["DS_SETFONT", "WS_POPUP"],
        "controls": [
            {"kind": "centered-static", "rect": [0, 0, 5, 5], "flags": ["border", "tabstop", 1]},
            {"kind": "defpushbutton", "rect": [0, 0, 5, 5], "flags": ["disabled", "visible", "VISIBLE"]}
        ]
    })");
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->popup);
    EXPECT_EQ(t->fontPoints, 8) << "no font: the default size";
    ASSERT_EQ(t->controls.size(), 2u);
    EXPECT_EQ(t->controls[0].kind, Kind::CenteredStatic);
    EXPECT_TRUE(t->controls[0].border);
    EXPECT_TRUE(t->controls[0].tabStop);
    EXPECT_FALSE(t->controls[0].visible);
    EXPECT_FALSE(t->controls[0].disabled);
    EXPECT_EQ(t->controls[1].kind, Kind::DefPushButton);
    EXPECT_TRUE(t->controls[1].visible);
    EXPECT_TRUE(t->controls[1].disabled);
    EXPECT_FALSE(t->controls[1].border);
}

TEST(DialogTemplate, NoControlsIsAnEmptyDialog)
{
    // A controls value that is an object rather than a list reads as no controls and is not
    // refused, unlike a non-object entry inside a list.
    const std::optional<DialogTemplate> t = ParseDialogTemplate(R"({"size": [10, 20], "controls": {}})");
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->controls.empty());
    EXPECT_EQ(t->size, (CSize{10, 20}));
}

}  // namespace
