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
    // controls. Wider, the log takes the width; taller, the tree reaches
    // down to the bottom margin and the log moves beside it (6 pixels
    // right of it), keeping its top under the buttons.
    const Case cases[] = {
        {756, 543, {1, 26, 234, 241}, {46, 358, 637, 117}},   {400, 300, {1, 26, 234, 241}, {46, 358, 637, 117}},
        {1056, 543, {1, 26, 234, 241}, {46, 358, 937, 117}},  {756, 544, {1, 26, 234, 450}, {241, 358, 442, 118}},
        {1056, 843, {1, 26, 234, 749}, {241, 358, 742, 417}}, {1920, 1080, {1, 26, 234, 986}, {241, 358, 1606, 654}},
        {600, 900, {1, 26, 234, 806}, {241, 358, 442, 474}},  // narrower than designed: the log keeps its width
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

// Wider than designed, the source list takes two fifths of the width
// gained, the extension list one fifth, the progress bar and line the rest;
// what stands right of each moves right with it, the fields under the
// source list widen with it, OutputFile under both lists with both.
TEST(FormLayout, WiderTheListsOutputFileAndProgressWidenAndTheButtonsMoveRight)
{
    struct Case {
        const char* control;
        PixelRect designed, wider;  // at 756 and at 1056 wide (300 gained: 120, 60, 120)
    };
    const Case cases[] = {
        {"FileList", {241, 26, 221, 98}, {241, 26, 341, 98}},
        {"ClearFileList", {378, 0, 81, 20}, {498, 0, 81, 20}},
        {"ExtLst", {475, 26, 98, 98}, {595, 26, 158, 98}},
        {"Label7", {475, 7, 65, 13}, {595, 7, 65, 13}},
        {"ClrExtLst", {546, 0, 85, 20}, {726, 0, 85, 20}},
        {"Destination", {241, 157, 351, 21}, {241, 157, 531, 21}},
        {"TapeVolSer", {325, 183, 98, 21}, {325, 183, 218, 21}},
        {"Label3", {234, 183, 81, 13}, {234, 183, 81, 13}},
        {"Start", {478, 218, 105, 27}, {598, 218, 105, 27}},
        {"FileNoWnd", {683, 26, 52, 21}, {863, 26, 52, 21}},
        {"Label8", {631, 26, 36, 13}, {811, 26, 36, 13}},
        {"Progress", {605, 78, 130, 14}, {785, 78, 250, 14}},
        {"ProgressLine", {597, 96, 150, 80}, {777, 96, 270, 80}},
        {"FramingWnd", {683, 183, 64, 21}, {863, 183, 64, 21}},
        {"OpenTape", {597, 218, 105, 27}, {777, 218, 105, 27}},
    };
    const std::vector<PixelRect> designed = FormPlaces(756, 543);
    const std::vector<PixelRect> wider = FormPlaces(1056, 543);
    for (const Case& c : cases) {
        EXPECT_EQ(PlaceOf(designed, c.control), c.designed) << c.control;
        EXPECT_EQ(PlaceOf(wider, c.control), c.wider) << c.control;
    }
}

// Larger than designed, no empty band opens wider than the designed
// window's: between the tree and the log, between the buttons and the log,
// and from the tree and the log to the right and bottom edges.
TEST(FormLayout, NoBandWiderThanTheDesignedMarginsOpensWhenLarger)
{
    const auto right = [](const PixelRect& r) { return r.Left + r.Width; };
    const auto bottom = [](const PixelRect& r) { return r.Top + r.Height; };
    for (const auto& [width, height] :
         {std::pair {756, 544}, {800, 600}, {1024, 768}, {1280, 1005}, {1920, 1080}, {3840, 2100}}) {
        SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
        const std::vector<PixelRect> places = FormPlaces(width, height);
        const PixelRect tree = PlaceOf(places, "GetObject");
        const PixelRect log = PlaceOf(places, "Memo1");
        int controlsBottom = 0;
        for (std::size_t i = 0; i < places.size(); ++i) {
            const FormKind kind = FormControls()[i].Kind;
            if (kind != FormKind::Tree && kind != FormKind::Log) {
                controlsBottom = std::max(controlsBottom, bottom(places[i]));
            }
        }
        EXPECT_LE(width - right(log), 73);
        EXPECT_LE(height - bottom(log), 68);
        EXPECT_LE(height - bottom(tree), 68);
        EXPECT_LE(log.Top - controlsBottom, 8) << "between the buttons and the log";
        // The log is beside the tree, or under it no further than designed.
        if (log.Left >= right(tree)) {
            EXPECT_LE(log.Left - right(tree), 6);
            EXPECT_LT(log.Top, bottom(tree));
        } else {
            EXPECT_LE(log.Top - bottom(tree), 91);
        }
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
