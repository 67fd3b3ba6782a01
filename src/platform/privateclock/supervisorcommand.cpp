/*
 * Probes two folders for an executable supervisor, the binary's own folder first, and builds the
 * command line around the first one found.
 */
#include "platform/privateclock/supervisorcommand.h"

#include <QDir>
#include <QFileInfo>

namespace jikuvane {

QStringList privateClockCommand(const QString& binaryDir, const QString& program,
                                const QStringList& command, std::int64_t startNs, bool strict) {
    for (const QString& folder :
         {binaryDir, binaryDir + QStringLiteral("/" JIKUVANE_CLOCKSHIM_FROM_BINDIR)}) {
        const QString supervisor =
            QDir::cleanPath(folder + QStringLiteral("/jikuvane-clock-supervisor"));
        if (!QFileInfo(supervisor).isExecutable()) continue;
        QStringList line{supervisor, QStringLiteral("--start-at"), QString::number(startNs)};
        if (strict) line << QStringLiteral("--strict");
        // mid(1) drops the command's first word because program replaces it: {"ls", "-l"} ends as
        // -- program -l.
        return line << QStringLiteral("--") << program << command.mid(1);
    }
    return QStringList{program} + command.mid(1);
}

}  // namespace jikuvane
