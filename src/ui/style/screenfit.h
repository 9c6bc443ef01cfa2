#pragma once

class QWidget;

// Top-level windows that open within the room the screen leaves them.
namespace ScreenFit {

// Shrinks the window, where its form asks for more, to the available geometry (the screen without
// task bars and docks) of the screen it is on, or of the primary screen before it is shown. Never
// below the window's own minimum size.
void boundToAvailable(QWidget* window);

}  // namespace ScreenFit
