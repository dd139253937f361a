#pragma once

// The main window's controls as one table, the same for every window that
// shows them: their names, captions, hints and places at the window's
// designed size, in tab order after the captions. A window builds its
// widgets from it and asks FormPlaces where they go at its present size.

#include <span>
#include <string_view>
#include <vector>

#include "app/controls.hpp"

namespace reelwright {

enum class FormKind {
    Caption,       // a fixed caption beside a field or list
    Button,        // a push button; Caption is its text
    Field,         // a one-line edit
    Choice,        // a drop-down choice; Caption is the label before it
    List,          // a single-column list of rows
    Tree,          // the file system tree
    Log,           // the message log
    ProgressBar,   // shown only during a run
    ProgressLine,  // the line of figures under the bar
};

struct FormControl {
    std::string_view Name;
    FormKind Kind;
    std::string_view Caption;
    std::string_view Hint;
    PixelRect Place;  // at the designed size
};

// The client size the places are designed for.
inline constexpr int kFormWidth = 756;
inline constexpr int kFormHeight = 543;

// Every control: the captions first, then the others in tab order.
[[nodiscard]] std::span<const FormControl> FormControls();

// The control named `name`; nullptr for a name not in the table.
[[nodiscard]] const FormControl* FindFormControl(std::string_view name);

// What a screen reader calls the control: a button or a choice by its
// caption, a field or a list by the caption of the label that stands for
// it ("Volume Serial No"), the rest by what it holds ("Log").
[[nodiscard]] std::string AccessibleName(const FormControl& control);
// The label control of the form that names `control`, if one does.
[[nodiscard]] const FormControl* LabelOf(const FormControl& control);

// Where each control of FormControls() goes, in the same order, in a client
// area of `width` by `height`. At the designed size or smaller every
// control keeps its designed place. Room beyond it goes to the controls
// that hold many lines, up to the window's edges (the designed margins
// right of and below the log narrow as the window grows, down to the gap
// between the tree and the lists): wider, a quarter of the width gained
// widens the tree and the rest the source list, the fields under it, the
// progress line and the log; taller, the tree reaches down to the bottom
// and the log fills the room beside it, under the other controls.
[[nodiscard]] std::vector<PixelRect> FormPlaces(int width, int height);

}  // namespace reelwright
