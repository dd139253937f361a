#include "app/form_layout.hpp"

#include <algorithm>
#include <array>

namespace reelwright {

namespace {

using enum FormKind;

constexpr std::array kControls = {
    FormControl {"Label1", Caption, "Source Directories/Files", "", {241, 7, 113, 13}},
    FormControl {"Label2", Caption, "OutputFile (SimH tape file)", "", {241, 137, 122, 13}},
    FormControl {"Label3", Caption, "Volume Serial No", "", {234, 183, 81, 13}},
    FormControl {"Label4", Caption, "Owner", "", {287, 209, 31, 13}},
    FormControl {"Label5", Caption, "LRecl", "", {293, 235, 28, 13}},
    FormControl {"Label6", Caption, "BlkSize", "", {286, 261, 35, 13}},
    FormControl {"Label7", Caption, "Extension List", "", {475, 7, 65, 13}},
    FormControl {"Label8", Caption, "File No ", "", {631, 26, 36, 13}},
    FormControl {"Label9", Caption, "Blocks Written", "", {605, 52, 69, 13}},

    FormControl {"Start", Button, "Start", "Start writing the tape", {478, 218, 105, 27}},
    FormControl {"GetObject", Tree, "", "Single click on a desired directory or file", {1, 26, 234, 241}},
    FormControl {"FileList", List, "", "Double click on me after selecting a file or directory", {241, 26, 221, 98}},
    FormControl {"ClearFileList", Button, "ClearFileList", "", {378, 0, 81, 20}},
    FormControl {"InitializeTape", Button, "InitializeTape", "wipe the tape and start over", {478, 183, 105, 27}},
    FormControl {"Memo1", Log, "", "", {46, 358, 637, 117}},
    FormControl {"Destination", Field, "", "", {241, 157, 351, 21}},
    FormControl {"TapeVolSer", Field, "", "Enter the tape Vol Ser", {325, 183, 98, 21}},
    FormControl {"OwnerName", Field, "", "Enter the owner ", {325, 209, 98, 21}},
    FormControl {"LReclWnd", Field, "", "Enter the tape Logical Record Length", {325, 235, 98, 21}},
    FormControl {"BlkSizeWnd", Field, "", "Enter the tape blocksize", {325, 261, 98, 21}},
    FormControl {"GuestWnd",
                 Choice,
                 "Guest",
                 "The system that reads the tape: labels, names and text as it keeps them",
                 {325, 287, 98, 21}},
    FormControl {
        "TextWnd", Choice, "Text", "auto: files that read as text become the guest's text files", {325, 313, 98, 21}},
    FormControl {"FramingWnd",
                 Choice,
                 "Framing",
                 "simh: the layout SimH writes; e11: without the pad byte after an odd record, as Ersatz-11 reads",
                 {683, 183, 64, 21}},
    FormControl {"OpenTape",
                 Button,
                 "Open Tape...",
                 "Open a tape image: see what it holds, check it, bring its files home",
                 {597, 218, 105, 27}},
    FormControl {"ShowTape", Button, "Show Tape", "Open the tape named in OutputFile", {597, 253, 105, 27}},
    FormControl {"ExtLst", List, "", "Enter desired extensions or *", {475, 26, 98, 98}},
    FormControl {"ClrExtLst", Button, "Clear Extentions", "", {546, 0, 85, 20}},
    FormControl {"Stop", Button, "Stop", "Hit to stop after the current file is written", {478, 253, 105, 27}},
    FormControl {"FileNoWnd", Field, "", "Last File No written to tape", {683, 26, 52, 21}},
    FormControl {"BlkNoWnd", Field, "", "Last block written to tape", {683, 52, 52, 21}},
    FormControl {"ExitProc", Button, "ExitProc", "Exit this program", {478, 323, 105, 27}},
    FormControl {"Abort", Button, "Abort", "Hit to Abort tape writing", {478, 288, 105, 25}},
    FormControl {"Progress", ProgressBar, "", "", {605, 78, 130, 14}},
    FormControl {"ProgressLine", ProgressLine, "", "", {597, 96, 150, 80}},
};

}  // namespace

std::span<const FormControl> FormControls()
{
    return kControls;
}

const FormControl* FindFormControl(std::string_view name)
{
    const auto found =
        std::find_if(kControls.begin(), kControls.end(), [name](const FormControl& c) { return c.Name == name; });
    return found == kControls.end() ? nullptr : &*found;
}

namespace {

// What names a control that has no caption of its own: a label control of
// the form, or the words themselves.
struct Spoken {
    std::string_view Control;
    std::string_view Label;
};
constexpr Spoken kSpoken[] = {
    {"FileList", "Label1"},
    {"Destination", "Label2"},
    {"TapeVolSer", "Label3"},
    {"OwnerName", "Label4"},
    {"LReclWnd", "Label5"},
    {"BlkSizeWnd", "Label6"},
    {"ExtLst", "Label7"},
    {"FileNoWnd", "Label8"},
    {"BlkNoWnd", "Label9"},
    {"GetObject", "Folders and files"},
    {"Memo1", "Log"},
    {"Progress", "Progress"},
    {"ProgressLine", "Progress line"},
};

}  // namespace

const FormControl* LabelOf(const FormControl& control)
{
    for (const Spoken& spoken : kSpoken) {
        if (spoken.Control == control.Name) {
            return FindFormControl(spoken.Label);
        }
    }
    return nullptr;
}

std::string AccessibleName(const FormControl& control)
{
    std::string_view name = control.Caption;
    for (const Spoken& spoken : kSpoken) {
        if (spoken.Control == control.Name) {
            const FormControl* label = FindFormControl(spoken.Label);
            name = label != nullptr ? label->Caption : spoken.Label;
        }
    }
    while (!name.empty() && name.back() == ' ') {
        name.remove_suffix(1);
    }
    return std::string(name.empty() ? control.Name : name);
}

namespace {

// How the upper band widens: the width the source list and the progress
// bar and line gain, where the lists begin, and where the rows of fields
// and buttons under OutputFile begin.
struct Band {
    int Sources;
    int Progress;
    int ListsLeft;
    int ExtensionsLeft;
    int FieldsTop;
};

// Where `control` goes in the widened band: what stands right of the
// source list moves right; the list, what spans it, and the progress bar
// and line widen. The rows of fields and buttons, under the progress line,
// take both widths: the fields widen and the buttons move by all of it.
void WidenInBand(const FormControl& control, PixelRect& place, const Band& band)
{
    const std::string_view name = control.Name;
    const bool progress = control.Kind == FormKind::ProgressBar || control.Kind == FormKind::ProgressLine;
    const bool rightOfSources = name == "ClearFileList" || place.Left >= band.ExtensionsLeft - 3;
    // The fields and choices under the source list widen with it.
    const bool underSources = place.Left > band.ListsLeft && !rightOfSources && control.Kind != FormKind::Caption;
    const int gain = place.Top >= band.FieldsTop ? band.Sources + band.Progress : band.Sources;
    place.Left += rightOfSources ? gain : 0;
    place.Width +=
        (name == "FileList" || name == "Destination" || underSources ? gain : 0) + (progress ? band.Progress : 0);
}

}  // namespace

std::vector<PixelRect> FormPlaces(int width, int height)
{
    // The margins of the designed window: right of the log and below it.
    // Larger than designed, they narrow as the window grows, down to the
    // gap between the tree and the lists: the room goes to the log and the
    // tree, up to the window's edges, not to a band of background.
    const PixelRect designedLog = FindFormControl("Memo1")->Place;
    const PixelRect designedTree = FindFormControl("GetObject")->Place;
    const int gap = FindFormControl("FileList")->Place.Left - (designedTree.Left + designedTree.Width);
    const int rightMargin =
        std::max(gap, kFormWidth - (designedLog.Left + designedLog.Width) - std::max(width - kFormWidth, 0));
    const int bottomMargin =
        std::max(gap, kFormHeight - (designedLog.Top + designedLog.Height) - std::max(height - kFormHeight, 0));
    const bool taller = height > kFormHeight;

    // Wider than designed, a quarter of the width gained goes to the tree
    // (deep paths show whole) and the rest to the upper band. There the
    // source list takes three quarters of it (what stands right of it moves
    // right with it, and OutputFile widens as far as it did) and the
    // progress bar and line the last quarter; under them, the fields widen
    // and the buttons move by all of it. The extension list, the buttons
    // and the counters keep their widths, so no gap between them widens
    // into background.
    const int gained = std::max(width - kFormWidth, 0);
    const int treeGain = gained / 4;
    const int extra = gained - treeGain;
    const int progress = extra / 4;
    const int sources = extra - progress;
    const int listsLeft = FindFormControl("FileList")->Place.Left;
    const int extensionsLeft = FindFormControl("ExtLst")->Place.Left;
    const int fieldsTop = FindFormControl("TapeVolSer")->Place.Top;

    std::vector<PixelRect> places;
    places.reserve(kControls.size());
    for (const FormControl& control : kControls) {
        PixelRect place = control.Place;
        if (extra > 0 && control.Kind != Tree && control.Kind != Log) {
            WidenInBand(control, place, {sources, progress, listsLeft, extensionsLeft, fieldsTop});
        }
        if (control.Kind == Tree) {
            place.Width += treeGain;
        } else if (control.Kind != Log) {
            place.Left += treeGain;
        }
        if (control.Kind == Tree && taller) {
            // Down to the bottom margin.
            place.Height = height - bottomMargin - place.Top;
        } else if (control.Kind == Log) {
            if (taller) {
                // Under the other controls, beside the tree (with the gap
                // between the tree and the controls), to both margins.
                place.Left = designedTree.Left + designedTree.Width + treeGain + gap;
                place.Height = height - bottomMargin - place.Top;
            }
            place.Width = std::max(width, kFormWidth) - rightMargin - place.Left;
        }
        places.push_back(place);
    }
    return places;
}

}  // namespace reelwright
