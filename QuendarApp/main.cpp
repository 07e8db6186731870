// The application's entry; the launch switches and the window arrive with the shell.
#include <QApplication>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    return 0;
}
