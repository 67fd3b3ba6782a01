// The floor of a command-line start in Qt: a program linked against Qt Core only that makes
// its application object and ends. What `jikuvane status` and the other commands cannot go
// below while they are Qt programs.

#include <QCoreApplication>

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    return 0;
}
