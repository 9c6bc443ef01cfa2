#pragma once

#include <QString>

class QWidget;

// How the program's own widgets use style sheets: selectors on dynamic properties evaluated anew, the
// sheet's background painted by plain widget classes, and the dark tab sheet of the debug and parameter
// pages.
namespace StyleSheets {

// Evaluates the widget's style sheet anew after a dynamic property its selectors test ("selected",
// "error", "isConnected") changed: takes the sheet, sets an empty one, then the taken one again. The
// widget's children are styled anew with it.
void reapply(QWidget* widget);

// Paints the widget's background and border as the style sheets say (the style's plain-widget primitive
// PE_Widget, with an option taken from the widget). A class derived from QWidget paints none of its sheet
// otherwise: call it from the class's paintEvent.
void paintBackground(QWidget* widget);

// How the tabs of the dark tab sheet meet the global sheet's tab border.
enum class TabBorder {
    Global,  // tabs keep the global sheet's border
    None,    // no border but the bottom lines, and the tab bar starts 2 px from the left
};

// The dark tab sheet: the pane a 1 px rgb(50,65,75) border on rgb(25,35,45); tabs rgb(50,65,75) with white
// text, 4 px rounded top corners, at least 62 px wide, 3 px vertical padding and 1 px apart; a hovered tab
// a rgb(20,140,210) border with a 3 px bottom line; the selected tab `selectedBackground` with a 3 px
// bottom line `selectedLine`; the others 2 px lower.
QString darkTabs(const QString& selectedBackground = QStringLiteral("rgb(80,95,105)"),
                 const QString& selectedLine = QStringLiteral("rgb(20,100,160)"),
                 TabBorder border = TabBorder::Global);

}  // namespace StyleSheets
