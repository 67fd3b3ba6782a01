// A "platform plugin" that a caller plants for the program: loading it is enough to run its
// code, which writes the file that PLANTED_MARKER names. It is not a real platform (Qt refuses
// it after loading), since only the loading is to be seen.
#include <QObject>
#include <QtPlugin>
#include <cstdio>
#include <cstdlib>

namespace {

[[gnu::constructor]] void markLoaded() {
    if (const char* marker = std::getenv("PLANTED_MARKER")) {
        if (std::FILE* file = std::fopen(marker, "w")) {
            std::fputs("loaded\n", file);
            std::fclose(file);
        }
    }
}

}  // namespace

class PlantedPlatform : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE
                          "planted.json")
};

#include "planted.moc"
