// The application's entry; the launch switches and the window arrive with the shell.
#include <QApplication>

#include "Support/AppTrace.h"

int main(int argc, char** argv) {
    // First of all: the trace switch is decided from these arguments at its first read.
    quendar::app::AppTrace::initialize(argc, argv);
    QApplication application(argc, argv);
    return 0;
}
