// SPDX-License-Identifier: Apache-2.0
#pragma once
// Where the two forms put their controls, in client pixels, for every view: one table
// per form. Each control's rectangle is in its parent's client area, the parent named
// beside it; a view that makes all controls children of one window adds the parents'
// origins (Within). Texts are the fixed captions the controls show; ids are the control
// numbers by which a program driving a native window finds the controls.
#include <string_view>

#include "taskmanager/service_status_display.h"

namespace velmora::taskmanager {

struct Rect {
  int x, y, width, height;
};

struct Placement {
  std::string_view text;
  Rect rect;
  int id;
};

// `child`, given in `parent`'s client area, moved into the client area of `parent`'s own
// parent.
constexpr Placement Within(const Placement& parent, Placement child) {
  child.rect.x += parent.rect.x;
  child.rect.y += parent.rect.y;
  return child;
}

// GroupBox2 and the three labelled schedule boxes in it, which both forms have.
struct ScheduleLayout {
  Placement groupBox2;                                                // in GroupBox1
  Placement label2, comboBox1, label3, comboBox2, label4, comboBox3;  // in GroupBox2
};

// The schedule group's controls under their form names, for a view whose controls are
// `Group`, `Label` and `Box` objects or handles.
template <class Group, class Label, class Box>
struct ScheduleControls {
  Group GroupBox2{};
  Label Label2{};
  Box ComboBox1{};
  Label Label3{};
  Box ComboBox2{};
  Label Label4{};
  Box ComboBox3{};
};

// TForm1. Panel1 fills the client area between the toolbar and the status bar; the
// list fills Panel1's height at its left.
struct MainFormLayout {
  int clientWidth, clientHeight;
  int toolBarHeight, buttonWidth, buttonHeight;
  int statusBarHeight;
  int listWidth, columnWidth, rowHeight;
  Placement groupBox1;     // in Panel1
  Placement label1, edit1;  // in GroupBox1
  ScheduleLayout schedule;
  Placement label5;  // in Panel1
};

inline constexpr MainFormLayout kForm1Layout{
    .clientWidth = 582,
    .clientHeight = 380,
    .toolBarHeight = 49,
    .buttonWidth = 40,
    .buttonHeight = 38,
    .statusBarHeight = 20,
    .listWidth = 192,
    .columnWidth = 188,
    .rowHeight = 20,
    .groupBox1 = {"Task description", {200, 6, 374, 236}, 130},
    .label1 = {"List object file:", {12, 22, 200, 16}, 131},
    .edit1 = {"", {12, 39, 350, 22}, 132},
    .schedule = {.groupBox2 = {"Schedule", {12, 72, 350, 152}, 133},
                 .label2 = {"Frequency:", {12, 22, 200, 16}, 134},
                 .comboBox1 = {"", {12, 39, 200, 24}, 135},
                 .label3 = {"Day of week:", {12, 68, 200, 16}, 136},
                 .comboBox2 = {"", {12, 85, 200, 24}, 137},
                 .label4 = {"Time:", {12, 114, 60, 16}, 138},
                 .comboBox3 = {"", {72, 110, 140, 24}, 139}},
    .label5 = {kInitialServiceStatus, {202, 254, 362, 18}, 140},
};

// TForm2, the task editor.
struct EditorFormLayout {
  int clientWidth, clientHeight;
  Placement groupBox1;                              // in the form
  Placement label5, edit2, label1, edit1, button3;  // in GroupBox1
  ScheduleLayout schedule;
  Placement button1, button2;  // in the form
};

inline constexpr EditorFormLayout kForm2Layout{
    .clientWidth = 387,
    .clientHeight = 263,
    .groupBox1 = {"", {8, 6, 371, 212}, 200},
    .label5 = {"Name:", {14, 20, 200, 16}, 201},
    .edit2 = {"", {14, 37, 343, 22}, 202},
    .label1 = {"List object file:", {14, 64, 200, 16}, 203},
    .edit1 = {"", {14, 81, 311, 22}, 204},
    .button3 = {"...", {329, 80, 28, 24}, 205},
    .schedule = {.groupBox2 = {"Schedule", {14, 112, 343, 88}, 206},
                 .label2 = {"Frequncy:", {10, 24, 130, 16}, 207},
                 .comboBox1 = {"", {10, 42, 130, 24}, 208},
                 .label3 = {"Day of week:", {148, 24, 100, 16}, 209},
                 .comboBox2 = {"", {148, 42, 100, 24}, 210},
                 .label4 = {"Time:", {256, 24, 77, 16}, 211},
                 .comboBox3 = {"", {256, 42, 77, 24}, 212}},
    .button1 = {"Save", {216, 228, 77, 26}, 1},   // the dialog's OK: Enter saves
    .button2 = {"Cancel", {302, 228, 77, 26}, 2},  // its Cancel: Esc cancels
};

}  // namespace velmora::taskmanager
