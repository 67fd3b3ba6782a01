#include "app/commandline.h"
#include "app/language.h"
#include "app/travelcommand.h"
#include "appinfo.h"
#include "platform/output.h"
#include "platform/settingsstore.h"
#include "travel/moment.h"

#include <QCommandLineParser>
#include <QLocale>
#include <QRegularExpression>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>

namespace jikuvane {

namespace {

QCommandLineOption helpOption() {
    return QCommandLineOption({QStringLiteral("h"), QStringLiteral("help")},
                              CommandLine::tr("この説明を表示します。"));
}

// Standard error is the command line's own: one line for each thing that went wrong, in the
// user's language. Qt's notes on the way (that it made up a runtime folder, say) are not among
// them; what Qt finds wrong enough to stop for still reaches it, and so does the program's own
// log once the user turns it on (QT_LOGGING_RULES), each line named by its category.
void keepQtNotesOffStderr(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    const bool ownLog = context.category && std::strncmp(context.category, "jikuvane.", 9) == 0;
    if (!ownLog && type != QtCriticalMsg && type != QtFatalMsg) return;
    const QString name =
        ownLog ? QString::fromLatin1(context.category) : QStringLiteral("jikuvane");
    writeStderr(name + QStringLiteral(": ") + text + u'\n');
}

// The fields of MOMENT: "YYYY-MM-DD HH:MM", with "T" or a blank between date and time, seconds
// optional (":SS"); nullopt for another shape. Digits of any count, so that the refusal names a
// field that is out of range or of the wrong width rather than a shape that is not there.
std::optional<std::array<QString, 6>> momentFields(const QString& text) {
    static const QRegularExpression shape(
        QStringLiteral(R"(^\s*(\d+)-(\d+)-(\d+)(?:T|\s+)(\d+):(\d+)(?::(\d+))?\s*$)"));
    const QRegularExpressionMatch match = shape.match(text);
    if (!match.hasMatch()) return std::nullopt;
    std::array<QString, 6> fields;
    for (int i = 0; i < 6; ++i) fields[size_t(i)] = match.captured(i + 1);
    return fields;
}

// MOMENT, checked once from its fields: the moment, or why it is none.
Moment momentOf(const std::optional<std::array<QString, 6>>& fields) {
    if (!fields)
        return Moment(RuntimeError(
            RuntimeError::Kind::InvalidText,
            CommandLine::tr(
                "「2001-10-13 09:05」か「2001-10-13T09:05:30」の形で指定してください。")));
    const auto& f = *fields;
    return Moment::fromFields({f[0], f[1], f[2], f[3], f[4]}, f[5]);
}

// Takes MOMENT from the front of `words` (not empty) into `request`: one word, or the date and
// the time as two (2001-10-13 09:05), with the moment they name.
void takeMoment(QStringList& words, TravelRequest& request) {
    request.moment = words.takeFirst();
    std::optional<std::array<QString, 6>> fields = momentFields(request.moment);
    if (!fields && !words.isEmpty()) {
        const QString twoWords = request.moment + u' ' + words.first();
        if (auto joined = momentFields(twoWords)) {
            request.moment = twoWords;
            words.removeFirst();
            fields = std::move(joined);
        }
    }
    request.target = momentOf(fields);
}

int usageError(const QString& text) {
    sayError(text + u' ' + CommandLine::tr("（jikuvane --help で使い方を表示します）"));
    return exitcode::kUsage;
}

// A command without arguments of its own (status, restore), perhaps with options of its own
// (`options`), which `run` reads from the parser.
int plainCommand(const QString& name, const QStringList& arguments,
                 const std::function<int(const QCommandLineParser&)>& run,
                 const QList<QCommandLineOption>& options = {}) {
    QCommandLineParser parser;
    const QCommandLineOption help = helpOption();
    parser.addOption(help);
    parser.addOptions(options);
    if (!parser.parse(QStringList{QStringLiteral("jikuvane ") + name} + arguments))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        writeStdout(CommandLine::helpText());
        return 0;
    }
    if (!parser.positionalArguments().isEmpty())
        return usageError(CommandLine::tr("%1 は引数を取りません: %2")
                              .arg(name, parser.positionalArguments().join(u' ')));
    return run(parser);
}

int restoreCommand(const QStringList& arguments) {
    // Only from a window whose display went (handOverOnDisplayLoss): the descriptors of its
    // lock, of the machine's journey lock and of the pipe that closes when the window's process
    // has ended, and whether a set to the clock was under way.
    QCommandLineOption handedOver(QStringLiteral("handed-over"), QString(),
                                  QStringLiteral("LOCK,JOURNEY-LOCK,END"));
    QCommandLineOption setUnderWay(QStringLiteral("set-under-way"), QString());
    for (QCommandLineOption* option : {&handedOver, &setUnderWay})
        option->setFlags(QCommandLineOption::HiddenFromHelp);
    return plainCommand(QStringLiteral("restore"), arguments,
                        [&](const QCommandLineParser& parser) {
                            if (!parser.isSet(handedOver)) return runRestore();
                            const QStringList fds = parser.value(handedOver).split(u',');
                            RestoreHandover handover;
                            bool ok[3] = {false, false, false};
                            handover.lockFd = fds.value(0).toInt(&ok[0]);
                            handover.journeyLockFd = fds.value(1).toInt(&ok[1]);
                            handover.endFd = fds.value(2).toInt(&ok[2]);
                            handover.setUnderWay = parser.isSet(setUnderWay);
                            if (fds.size() != 3 || !ok[0] || !ok[1] || !ok[2])
                                return usageError(parser.value(handedOver));
                            return runRestore(&handover);
                        },
                        {handedOver, setUnderWay});
}

int travelCommand(const QStringList& arguments) {
    QCommandLineParser parser;
    const QCommandLineOption help = helpOption();
    const QCommandLineOption only(QStringLiteral("only"),
                                  CommandLine::tr("COMMAND だけの時計を変更します。"));
    const QCommandLineOption strict(
        QStringLiteral("strict"),
        CommandLine::tr(
            "--only で COMMAND のすべてのプログラムに時計が届かないときは実行しません。"));
    parser.addOptions({help, only, strict});
    // Everything from MOMENT on belongs to MOMENT, --only and COMMAND, not to this parser. A
    // word of a dash and a digit is a moment before 1 AD ("-2001-10-13"), refused as a moment
    // below, not a row of short options: the options end before it.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    qsizetype optionsEnd = 0;
    while (optionsEnd < arguments.size() && arguments[optionsEnd].startsWith(u'-') &&
           !(arguments[optionsEnd].size() > 1 && arguments[optionsEnd][1].isDigit()))
        ++optionsEnd;
    if (!parser.parse(QStringList{QStringLiteral("jikuvane travel")} +
                      arguments.mid(0, optionsEnd)))
        return usageError(parser.errorText());
    if (parser.isSet(help)) {
        writeStdout(CommandLine::helpText());
        return 0;
    }
    TravelRequest request;
    request.only = parser.isSet(only);
    request.strict = parser.isSet(strict);
    QStringList rest = parser.positionalArguments() + arguments.mid(optionsEnd);
    if (rest.isEmpty()) return usageError(CommandLine::tr("日時（MOMENT）を指定してください。"));
    takeMoment(rest, request);
    for (bool more = true; more && !rest.isEmpty();) {
        more = false;
        if (rest.first() == QLatin1String("--only")) request.only = more = true;
        if (rest.first() == QLatin1String("--strict")) request.strict = more = true;
        if (more) rest.removeFirst();
    }
    if (!rest.isEmpty() && rest.first() == QLatin1String("--")) rest.removeFirst();
    if (rest.isEmpty())
        return usageError(CommandLine::tr("実行するコマンド（COMMAND）を指定してください。"));
    if (request.strict && !request.only)
        return usageError(CommandLine::tr("--strict は --only と一緒に指定してください。"));
    request.command = rest;
    return runTravel(request);
}

}  // namespace

namespace {

// The text of --help. The commands and options written here are those of the manual pages, the
// README's command-line section and the bash completion (tests/packaging/test-helptext.sh checks
// them against --help).
const char* const kHelpText = QT_TRANSLATE_NOOP(
    "jikuvane::CommandLine",
    "使い方:\n"
    "  jikuvane\n"
    "      ウィンドウを開きます。\n"
    "  jikuvane travel MOMENT [--] COMMAND [ARG...]\n"
    "      システムの時計を MOMENT に変更して COMMAND を実行し、COMMAND が終わったら\n"
    "      時計を本当の時刻に戻して、COMMAND の終了状態で終わります。時計を変更する\n"
    "      権利（CAP_SYS_TIME か、polkit を通した systemd-timedated）が要ります。\n"
    "      COMMAND はその権利なしで動きます（外せないときは実行しません）。\n"
    "      SIGINT、SIGTERM、SIGHUP、SIGQUIT など、プログラムを終わらせるシグナル\n"
    "      （プログラムの障害を知らせる SIGSEGV、SIGBUS、SIGILL、SIGFPE、SIGABRT、\n"
    "      SIGTRAP、SIGSYS を除く）は COMMAND に渡し、COMMAND が終わってから時計を\n"
    "      戻します。二つ目のシグナルでは、すぐに時計を戻します。timedated が\n"
    "      パスワードを待っている間に来たシグナルでは、3 秒以内に待つのをやめます。\n"
    "      COMMAND は実行せず、あとで時計が変更されることがあるため旅の記録を残します\n"
    "      （終了状態 70、jikuvane restore で片付きます）。\n"
    "  jikuvane travel MOMENT --only COMMAND [ARG...]\n"
    "      COMMAND とその子プロセスだけが、MOMENT から実時間で進む自分だけの時計で\n"
    "      動きます。COMMAND は自分の時計を変更することもできます。権利は要らず、\n"
    "      システムの時計と他のプログラムには何も起きません。\n"
    "  jikuvane status\n"
    "      時計が戻っているか、変更したままかを表示します。\n"
    "  jikuvane restore\n"
    "      終了させられたプログラムが変更したままにした時計を戻します。\n"
    "\n"
    "MOMENT はこのコンピューターの地域の時刻で、2001-10-13 09:05、2001-10-13T09:05、\n"
    "秒をつけて 2001-10-13T09:05:30 のように書きます（秒を省くと 00 秒）。\n"
    "ウィンドウの年・月・日・時・分と同じように確かめ、変更できない日時なら何にも\n"
    "触れずに終わります。夏時間の終わりに二度ある時刻は、一度目の時刻です。\n"
    "1970-01-01 00:00 UTC にコンピューターが起動してからの時間を足した時刻より前には、\n"
    "カーネルが時計を合わせません。\n"
    "\n"
    "--only の時計は、COMMAND とその子孫のすべてのプログラムを ptrace と seccomp で\n"
    "見守る監視プロセスが保つため、静的リンクのプログラム、システムコールを直接呼ぶ\n"
    "プログラム（Go のプログラムなど）、環境変数を消して起動されたプログラムにも\n"
    "届きます。COMMAND が終わると、COMMAND が残したプログラムも終わります。\n"
    "届かないもの（起きたときに一行ずつ表示します）: 32 ビットと x32 のプログラムは\n"
    "本当の時計を読みます。COMMAND の中で起動したデバッガーは動きません（jikuvane を\n"
    "デバッガーの中で起動してください）。setuid やファイルケーパビリティのプログラムは\n"
    "特権なしで動きます。ptrace が使えないとき（すでにトレースされている、セキュリティー\n"
    "の設定）は共有ライブラリの差し替え（LD_PRELOAD）で続け、静的リンク、Go、setuid の\n"
    "プログラムは本当の時計を読みます。--strict では COMMAND を実行せずに 69 で終わります。\n"
    "どんな仕組みでも届かないもの: COMMAND のために時刻を読む他のプロセス（timedated、\n"
    "すでに動いているサーバー、ネットワークの向こうのコンピューター）と、カーネルが\n"
    "本当の時計で付けるファイルの時刻。時計の変更を他のプロセスに頼むもの\n"
    "（timedatectl set-time）はシステムの時計を変更しようとします。COMMAND からは時計を\n"
    "変更する権利を外してあります。\n"
    "\n"
    "オプション:\n"
    "  -h, --help     この説明を表示します。\n"
    "  -v, --version  版を表示します。\n"
    "  --only         COMMAND だけの時計を変更します（travel）。\n"
    "  --strict       --only の監視ができないとき、COMMAND を実行せずに 69 で終わります。\n"
    "\n"
    "終了状態:\n"
    "  0    成功（status: 時計は戻っている）\n"
    "  1    status: 時計は変更したまま\n"
    "  2    使い方の誤り、変更できない日時\n"
    "  69   時計を変更できなかった（COMMAND は実行していない）\n"
    "  70   時計を戻せなかった（記録は残してあり、jikuvane restore で戻せる）\n"
    "  75   別の時計の旅が進行中か、変更したままになっている\n"
    "  126  COMMAND を実行できなかった（フォルダー、実行できないファイル、\n"
    "       時計を変更する権利を外せない）\n"
    "  127  COMMAND が見つからなかった\n"
    "  その他  COMMAND の終了状態（シグナル N で終わったときは 128+N）\n");

}  // namespace

QString CommandLine::helpText() { return tr(kHelpText); }

int runCommandLine(int argc, char** argv) {
    qInstallMessageHandler(keepQtNotesOffStderr);
    prepareSettingsStore();
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(kApplication);
    QCoreApplication::setApplicationVersion(QStringLiteral(JIKUVANE_VERSION));
    installTranslations(app, QLocale::system().uiLanguages());

    QCommandLineParser parser;
    const QCommandLineOption help = helpOption();
    const QCommandLineOption version({QStringLiteral("v"), QStringLiteral("version")},
                                     CommandLine::tr("版を表示します。"));
    parser.addOptions({help, version});
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("travel, status, restore"));
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    if (!parser.parse(QCoreApplication::arguments())) return usageError(parser.errorText());
    if (parser.isSet(help)) {
        writeStdout(CommandLine::helpText());
        return 0;
    }
    if (parser.isSet(version)) {
        writeStdout(QStringLiteral("jikuvane %1\n").arg(QCoreApplication::applicationVersion()));
        return 0;
    }
    QStringList arguments = parser.positionalArguments();
    if (arguments.isEmpty()) return usageError(CommandLine::tr("コマンドを指定してください。"));
    const QString command = arguments.takeFirst();
    if (command == QLatin1String("travel")) return travelCommand(arguments);
    if (command == QLatin1String("status"))
        return plainCommand(command, arguments,
                            [](const QCommandLineParser&) { return runStatus(); });
    if (command == QLatin1String("restore")) return restoreCommand(arguments);
    return usageError(CommandLine::tr("知らないコマンドです: %1").arg(command));
}

}  // namespace jikuvane
