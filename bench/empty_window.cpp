// An empty Qt window of the main window's size: the yardstick of the
// window's start-up memory (bench/window_memory.sh).
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.resize(916, 596);
    window.show();
    return app.exec();
}
