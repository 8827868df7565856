#pragma once

class ContentView;
class MainWindow;
class QWidget;

// Builds the library window as a main window's content: its own library model and folder
// panels (owned by the content and ended with it) over the application's settings and undo
// bridge, and the library toolbar on the window.
namespace librarycontent
{
ContentView *make(MainWindow *window);
} // namespace librarycontent
