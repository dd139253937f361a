#include "app/form_layout.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

namespace reelwright {
namespace {

bool Overlap(const PixelRect& a, const PixelRect& b)
{
    return a.Left < b.Left + b.Width && b.Left < a.Left + a.Width && a.Top < b.Top + b.Height &&
           b.Top < a.Top + a.Height;
}

PixelRect PlaceOf(const std::vector<PixelRect>& places, std::string_view name)
{
    const auto controls = FormControls();
    for (std::size_t i = 0; i < controls.size(); ++i) {
        if (controls[i].Name == name) {
            return places.at(i);
        }
    }
    ADD_FAILURE() << "no control " << name;
    return {};
}

TEST(FormLayout, EveryControlIsNamedOnceAndFound)
{
    std::set<std::string_view> names;
    for (const FormControl& control : FormControls()) {
        EXPECT_TRUE(names.insert(control.Name).second) << control.Name;
        EXPECT_EQ(FindFormControl(control.Name), &control);
    }
    EXPECT_EQ(FindFormControl("NoSuchControl"), nullptr);
    // Spot checks against the window as drawn.
    ASSERT_NE(FindFormControl("Start"), nullptr);
    EXPECT_EQ(FindFormControl("Start")->Place, (PixelRect {478, 218, 105, 27}));
    EXPECT_EQ(FindFormControl("Label2")->Caption, "OutputFile (SimH tape file)");
    EXPECT_EQ(FindFormControl("ClrExtLst")->Caption, "Clear Extentions");
}

// Every control has a name a screen reader can say; a field takes the
// caption of the label that stands for it.
TEST(FormLayout, EveryControlHasASpokenName)
{
    const std::pair<const char*, const char*> cases[] = {
        {"TapeVolSer", "Volume Serial No"},
        {"OwnerName", "Owner"},
        {"Destination", "OutputFile (SimH tape file)"},
        {"FileList", "Source Directories/Files"},
        {"ExtLst", "Extension List"},
        {"FileNoWnd", "File No"},
        {"GuestWnd", "Guest"},
        {"Start", "Start"},
        {"GetObject", "Folders and files"},
        {"Memo1", "Log"},
        {"OpenTape", "Open Tape..."},
    };
    for (const auto& [control, spoken] : cases) {
        EXPECT_EQ(AccessibleName(*FindFormControl(control)), spoken) << control;
    }
    for (const FormControl& control : FormControls()) {
        EXPECT_FALSE(AccessibleName(control).empty()) << control.Name;
    }
}

TEST(FormLayout, PlacesAtSeveralSizes)
{
    struct Case {
        int width, height;
        PixelRect tree, log;
    };
    // As designed, the log's margins are 73 pixels to the right edge and 68
    // to the bottom, and the tree stands 6 pixels left of the other
    // controls. Larger, the margins narrow by what the window gained, to 6
    // pixels at the least; wider, the tree takes a quarter of the width
    // gained (1056: 75 of 300) and the log reaches the right margin; taller,
    // the tree reaches down to the bottom margin and the log moves beside
    // it (6 pixels right of it), keeping its top under the buttons.
    const Case cases[] = {
        {756, 543, {1, 26, 234, 241}, {46, 358, 637, 117}},
        {400, 300, {1, 26, 234, 241}, {46, 358, 637, 117}},
        {1056, 543, {1, 26, 309, 241}, {46, 358, 1004, 117}},
        {756, 544, {1, 26, 234, 451}, {241, 358, 442, 119}},   // bottom margin 67
        {1056, 843, {1, 26, 309, 811}, {316, 358, 734, 479}},  // 6 and 6
        {1920, 1080, {1, 26, 525, 1048}, {532, 358, 1382, 716}},
        {600, 900, {1, 26, 234, 868}, {241, 358, 442, 536}},  // narrower than designed: the log keeps its width
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<PixelRect> places = FormPlaces(c.width, c.height);
        ASSERT_EQ(places.size(), FormControls().size());
        EXPECT_EQ(PlaceOf(places, "GetObject"), c.tree);
        EXPECT_EQ(PlaceOf(places, "Memo1"), c.log);
        // No wider than designed, every other control keeps its place.
        for (std::size_t i = 0; i < places.size() && c.width <= 756; ++i) {
            const FormControl& control = FormControls()[i];
            if (control.Kind != FormKind::Tree && control.Kind != FormKind::Log) {
                EXPECT_EQ(places[i], control.Place) << control.Name;
            }
        }
    }
}

// Wider than designed, a quarter of the width gained widens the tree and
// moves everything beside it right. Of the rest, the source list takes
// three quarters: what stands right of it moves right by as much, and
// OutputFile widens with it; the progress bar and line take the last
// quarter. Under them, the fields widen and the buttons move by both. The
// extension list, the buttons and the counters keep their widths.
TEST(FormLayout, WiderTheTreeTheSourceListTheFieldsAndTheProgressWidenAndTheRestMovesRight)
{
    struct Case {
        const char* control;
        PixelRect designed, wider;  // at 756 and 1056 wide: 300 gained, 75 to the tree, 169 + 56 to the band
    };
    const Case cases[] = {
        {"GetObject", {1, 26, 234, 241}, {1, 26, 309, 241}},
        {"FileList", {241, 26, 221, 98}, {316, 26, 390, 98}},
        {"Label1", {241, 7, 113, 13}, {316, 7, 113, 13}},
        {"ClearFileList", {378, 0, 81, 20}, {622, 0, 81, 20}},
        {"ExtLst", {475, 26, 98, 98}, {719, 26, 98, 98}},
        {"Label7", {475, 7, 65, 13}, {719, 7, 65, 13}},
        {"ClrExtLst", {546, 0, 85, 20}, {790, 0, 85, 20}},
        {"Destination", {241, 157, 351, 21}, {316, 157, 520, 21}},
        {"TapeVolSer", {325, 183, 98, 21}, {400, 183, 323, 21}},
        {"Label3", {234, 183, 81, 13}, {309, 183, 81, 13}},
        {"Start", {478, 218, 105, 27}, {778, 218, 105, 27}},
        {"FileNoWnd", {683, 26, 52, 21}, {927, 26, 52, 21}},
        {"Label8", {631, 26, 36, 13}, {875, 26, 36, 13}},
        {"Progress", {605, 78, 130, 14}, {849, 78, 186, 14}},
        {"ProgressLine", {597, 96, 150, 80}, {841, 96, 206, 80}},
        {"FramingWnd", {683, 183, 64, 21}, {983, 183, 64, 21}},
        {"OpenTape", {597, 218, 105, 27}, {897, 218, 105, 27}},
    };
    const std::vector<PixelRect> designed = FormPlaces(756, 543);
    const std::vector<PixelRect> wider = FormPlaces(1056, 543);
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceOf(designed, c.control), c.designed) << c.control;
        EXPECT_EQ(PlaceOf(wider, c.control), c.wider) << c.control;
    }
}

// Larger than designed, no empty band opens: the log and the tree reach
// the right and bottom edges (the designed margins at most, a 6-pixel gap
// once the window is larger by more than they are), the log stands close
// under the buttons and beside the tree, and every control stays inside
// the window.
TEST(FormLayout, NoBandOfBackgroundOpensWhenLarger)
{
    const auto right = [](const PixelRect& r) { return r.Left + r.Width; };
    const auto bottom = [](const PixelRect& r) { return r.Top + r.Height; };
    const struct {
        int width, height;
        int rightMargin, bottomMargin;  // the most each may be
    } cases[] = {{756, 544, 73, 67}, {800, 600, 29, 11}, {1024, 768, 6, 6},
                 {1280, 1005, 6, 6}, {1920, 1080, 6, 6}, {3840, 2100, 6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<PixelRect> places = FormPlaces(c.width, c.height);
        const PixelRect tree = PlaceOf(places, "GetObject");
        const PixelRect log = PlaceOf(places, "Memo1");
        int controlsBottom = 0;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const FormKind kind = FormControls()[i].Kind;
            EXPECT_LE(right(places[i]), c.width) << FormControls()[i].Name;
            if (kind != FormKind::Tree && kind != FormKind::Log) {
                controlsBottom = std::max(controlsBottom, bottom(places[i]));
            }
        }
        EXPECT_LE(c.width - right(log), c.rightMargin);
        EXPECT_LE(c.height - bottom(log), c.bottomMargin);
        EXPECT_LE(c.height - bottom(tree), c.bottomMargin);
        EXPECT_LE(log.Top - controlsBottom, 8) << "between the buttons and the log";
        EXPECT_EQ(log.Left - right(tree), 6);
        EXPECT_LT(log.Top, bottom(tree));
    }
}

TEST(FormLayout, NoControlsOverlapAtAnySize)
{
    for (const auto& [width, height] :
         {std::pair {756, 543}, {300, 200}, {1024, 768}, {1920, 1080}, {3840, 2100}, {600, 900}, {1200, 500}}) {
        const std::vector<PixelRect> places = FormPlaces(width, height);
        const auto controls = FormControls();
        for (std::size_t i = 0; i < places.size(); ++i) {
            for (std::size_t j = i + 1; j < places.size(); ++j) {
                // Captions are sized to their text by each window; the rest must not meet.
                const bool captions = controls[i].Kind == FormKind::Caption || controls[j].Kind == FormKind::Caption;
                if (!captions) {
                    EXPECT_FALSE(Overlap(places[i], places[j]))
                        << width << "x" << height << ": " << controls[i].Name << " and " << controls[j].Name;
                }
            }
        }
    }
}

}  // namespace
}  // namespace reelwright
