#pragma once

class QStackedWidget;

// A stacked widget that asks for the room of its current page only, so that one tall or wide page does
// not size the stack for all of them: the pages not shown ignore their size hints, and every change of
// the current page asks the layout above for the new page's room.
namespace CurrentPageSize {

// Sizes the stack to its current page now and after every change of the current page.
void follow(QStackedWidget* stack);

}  // namespace CurrentPageSize
