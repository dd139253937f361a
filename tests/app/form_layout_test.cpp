#include "app/form_layout.hpp"

#include <gtest/gtest.h>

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

TEST(FormLayout, PlacesAtSeveralSizes)
{
    struct Case {
        int width, height;
        PixelRect tree, log, progressLine;
    };
    // The tree takes half of the extra height, the log the other half and
    // all of the extra width; the gap between them stays 91 pixels and the
    // log's margins to the right (73) and bottom (68) edges stay as drawn.
    const Case cases[] = {
        {756, 543, {1, 26, 234, 241}, {46, 358, 637, 117}, {597, 96, 150, 80}},
        {400, 300, {1, 26, 234, 241}, {46, 358, 637, 117}, {597, 96, 150, 80}},
        {1056, 843, {1, 26, 234, 391}, {46, 508, 937, 267}, {597, 96, 450, 80}},
        {756, 544, {1, 26, 234, 241}, {46, 358, 637, 118}, {597, 96, 150, 80}},
        {1920, 1080, {1, 26, 234, 509}, {46, 626, 1801, 386}, {597, 96, 1314, 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const std::vector<PixelRect> places = FormPlaces(c.width, c.height);
        ASSERT_EQ(places.size(), FormControls().size());
        EXPECT_EQ(PlaceOf(places, "GetObject"), c.tree);
        EXPECT_EQ(PlaceOf(places, "Memo1"), c.log);
        EXPECT_EQ(PlaceOf(places, "ProgressLine"), c.progressLine);
        // Every other control keeps its place.
        for (std::size_t i = 0; i < places.size(); ++i) {
            const FormControl& control = FormControls()[i];
            if (control.Kind != FormKind::Tree && control.Kind != FormKind::Log &&
                control.Kind != FormKind::ProgressLine) {
                EXPECT_EQ(places[i], control.Place) << control.Name;
            }
        }
    }
}

TEST(FormLayout, NoControlsOverlapAtAnySize)
{
    for (const auto& [width, height] : {std::pair {756, 543}, {300, 200}, {1024, 768}, {1920, 1080}, {3840, 2100}}) {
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
