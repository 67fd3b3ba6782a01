/*
 * Sends method calls to timedated over D-Bus from coroutines and turns its error replies into
 * translated RuntimeErrors. The reads and sets all go through call(), which has message() check
 * and build the request, suspends in ReplyWait until an answer or a time bound, records lastError_
 * and then returns the reply or throws what refusal() makes of it. The flag calling_ admits one
 * call at a time per object. A set whose wait ran out moves into outstanding_, where it blocks
 * further sets but not reads until lateAnswerArrived() reports how it ended.
 */
#include "platform/timedated/timedated.h"

#include "platform/clock/systemclock.h"

#include <QDBusConnectionInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTimer>
#include <algorithm>
#include <iterator>

namespace jikuvane {

using Kind = RuntimeError::Kind;

namespace {

// Property reads are addressed to this standard interface; timedated's own interface name then
// travels as the first argument of Get.
const QString kPropertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");

// Why timedated, or the way to it, refused a call. Each reason has one whole sentence for each
// action (kRefusals); some are followed by the help on how to get the right.
enum class Reason {
    // The values index the rows of kRefusals, so a new reason needs its row at the same position.
    // NoBus has to stay last, because the static_assert below derives the row count from it.
    Denied,
    NoAgent,
    NoNtpSupport,
    NotOnBus,
    NoServiceManager,
    Disconnected,
    NoReply,
    Unanswered,
    Refused,
    NoBus
};
// The number of columns in kRefusals. A row with too many sentences does not compile, but one with
// too few does, and leaves a null pointer in the missing place.
constexpr int kActions = 4;  // Timedated::Action, in its order

// QT_TRANSLATE_NOOP only marks a sentence for translation and leaves the plain literal here;
// refusalText() looks it up later through Timedated::tr, so the context has to stay
// "jikuvane::Timedated". For example, NotOnBus (3) with SuspendSync (1) picks kRefusals[3][1], the
// sentence about not finding timedated when stopping time sync.
constexpr const char* kRefusals[][kActions] = {
    // Denied: access denied or authentication failed.
    {
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "時計を変更する許可が得られませんでした（認証が取り消されたか、認められませんでした）。"
            "もう一度試して、認証ダイアログで管理者のパスワードを入力してください。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "自動時刻合わせを止める許可が得られませんでした（認証が取り消されたか、認められませんで"
            "した）。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "自動時刻合わせを再開する許可が得られませんでした（認証が取り消されたか、認められません"
            "でした）。もう一度試して、認証ダイアログで管理者のパスワードを入力してください。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "自動時刻合わせの状態を確かめる許可が得られませんでした（認証が取り消され"
                          "たか、認められませんでした）。もう一度試して、認証ダイアログで管理者のパ"
                          "スワードを入力してください。"),
    },
    // NoAgent: no authentication dialog could be shown.
    {
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "時計を変更するには管理者の認証が必要ですが、認証ダイアログを出せませんでした。polkit "
            "の認証エージェントが動いているデスクトップのログインセッションから起動してください。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "自動時刻合わせを止めるには管理者の認証が必要ですが、認証ダイアログを出せませんでした。"
            "polkit "
            "の認証エージェントが動いているデスクトップのログインセッションから起動してください。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "自動時刻合わせを再開するには管理者の認証が必要ですが、認証ダイアログを出せませんでした"
            "。polkit "
            "の認証エージェントが動いているデスクトップのログインセッションから起動してください。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "自動時刻合わせの状態を確かめるには管理者の認証が必要ですが、認証ダイアログを出せません"
            "でした。polkit "
            "の認証エージェントが動いているデスクトップのログインセッションから起動してください。"),
    },
    // NoNtpSupport: this machine cannot switch time sync.
    {
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "この機械では自動時刻合わせ（NTP）を切り替えられないため、時計を変更する"
                          "ことができませんでした。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "この機械では自動時刻合わせ（NTP）を切り替えられないため、自動時刻合わせ"
                          "を止めることができませんでした。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "この機械では自動時刻合わせ（NTP）を切り替えられないため、自動時刻合わせ"
                          "を再開することができませんでした。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "この機械では自動時刻合わせ（NTP）を切り替えられないため、自動時刻合わせ"
                          "の状態を確かめることができませんでした。"),
    },
    // NotOnBus: timedated is not on the system bus.
    {
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "システムバスに "
                          "systemd-timedated（org.freedesktop."
                          "timedate1）が見つからないため、時計を変更することができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "システムバスに "
            "systemd-timedated（org.freedesktop."
            "timedate1）が見つからないため、自動時刻合わせを止めることができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "システムバスに "
            "systemd-timedated（org.freedesktop."
            "timedate1）が見つからないため、自動時刻合わせを再開することができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "システムバスに "
            "systemd-timedated（org.freedesktop."
            "timedate1）が見つからないため、自動時刻合わせの状態を確かめることができません。"),
    },
    // NoServiceManager: no service manager runs.
    {
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "この環境ではサービスマネージャ（systemd）が動いていないため、systemd-timedated "
            "には自動時刻合わせの状態がわからず、時計を変更することができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "この環境ではサービスマネージャ（systemd）が動いていないため、systemd-timedated "
            "には自動時刻合わせの状態がわからず、自動時刻合わせを止めることができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "この環境ではサービスマネージャ（systemd）が動いていないため、systemd-timedated "
            "には自動時刻合わせの状態がわからず、自動時刻合わせを再開することができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "この環境ではサービスマネージャ（systemd）が動いていないため、systemd-timedated "
            "には自動時刻合わせの状態がわからず、自動時刻合わせの状態を確かめることができません。"),
    },
    // Disconnected: the system bus went away.
    {
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "システムバスとのつながりが切れたため、時計を変更することができませんでした。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "システムバスとのつながりが切れたため、自動時刻合わせを止めることができませんでした。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "システムバスとのつながりが切れたため、自動時刻合わせを再開することができ"
                          "ませんでした。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "システムバスとのつながりが切れたため、自動時刻合わせの状態を確かめること"
                          "ができませんでした。"),
    },
    // NoReply: no answer in time; %1: the wait.
    {
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "%1待っても timedated "
            "から返事がなかったため、時計を変更することができませんでした。認証ダイアログが開いたま"
            "まなら「キャンセル」で閉じてください（後から認証すると、その時点で変更されます）。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "%1待っても timedated "
                          "から返事がなかったため、自動時刻合わせを止めることができませんでした。認"
                          "証ダイアログが開いたままなら「キャンセル」で閉じてください（後から認証す"
                          "ると、その時点で変更されます）。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "%1待っても timedated "
                          "から返事がなかったため、自動時刻合わせを再開することができませんでした。"
                          "認証ダイアログが開いたままなら「キャンセル」で閉じてください（後から認証"
                          "すると、その時点で変更されます）。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "%1待っても timedated "
                          "から返事がなかったため、自動時刻合わせの状態を確かめることができませんで"
                          "した。認証ダイアログが開いたままなら「キャンセル」で閉じてください（後か"
                          "ら認証すると、その時点で変更されます）。"),
    },
    // Unanswered: timedated stopped waiting for the authentication dialog; nothing changed.
    {
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "認証ダイアログに答えがないまま timedated が待つのをやめたため、時計を変更"
            "することができませんでした（何も変更されていません）。もう一度試して、認"
            "証ダイアログで管理者のパスワードを入力してください。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "認証ダイアログに答えがないまま timedated が待つのをやめたため、自動時刻合"
            "わせを止めることができませんでした（何も変更されていません）。もう一度試"
            "して、認証ダイアログで管理者のパスワードを入力してください。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "認証ダイアログに答えがないまま timedated が待つのをやめたため、自動時刻合"
            "わせを再開することができませんでした。もう一度試して、認証ダイアログで管"
            "理者のパスワードを入力してください。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "認証ダイアログに答えがないまま timedated が待つのをやめたため、自動時刻合"
            "わせの状態を確かめることができませんでした。もう一度試して、認証ダイアロ"
            "グで管理者のパスワードを入力してください。"),
    },
    // Refused: timedated refused for another reason.
    {
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "timedated が断ったため、時計を変更することができませんでした。"),
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "timedated が断ったため、自動時刻合わせを止めることができませんでした。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "timedated が断ったため、自動時刻合わせを再開することができませんでした。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "timedated が断ったため、自動時刻合わせの状態を確かめることができませんでした。"),
    },
    // NoBus: the system bus cannot be reached.
    {
        QT_TRANSLATE_NOOP("jikuvane::Timedated",
                          "システムバスにつながらないため、時計を変更することができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "システムバスにつながらないため、自動時刻合わせを止めることができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "システムバスにつながらないため、自動時刻合わせを再開することができません。"),
        QT_TRANSLATE_NOOP(
            "jikuvane::Timedated",
            "システムバスにつながらないため、自動時刻合わせの状態を確かめることができません。"),
    },

};

// NoBus is 9, so ten rows are required. This catches a missing or extra row, but not two rows in
// the wrong order.
static_assert(std::size(kRefusals) == std::size_t(Reason::NoBus) + 1);

// The sentence for `reason` and `action`, with the help on how to get the right where the way
// to timedated is missing.
QString refusalText(Reason reason, Timedated::Action action) {
    // Translated at the time of use, so the translators installed at that moment apply. The
    // NoReply sentences come back with their %1 still in place, and the caller has to fill it.
    QString text = Timedated::tr(kRefusals[int(reason)][int(action)]);
    if (reason == Reason::NotOnBus || reason == Reason::NoServiceManager || reason == Reason::NoBus)
        text += u'\n' + rightHelp();
    return text;
}

}  // namespace

// Words a wait for the user: 300000 gives "5 分", while 90000 is no whole number of minutes and
// gives "90 秒", and 1500 gives "1.5 秒".
QString duration(int ms) {
    // The lower limit keeps 0 out of this branch, since 0 is also divisible by 60000; it is shown
    // as seconds.
    if (ms >= 60'000 && ms % 60'000 == 0)
        return Timedated::tr("%1 分", "a wait in whole minutes").arg(ms / 60'000);
    return Timedated::tr("%1 秒", "a wait in seconds").arg(ms / 1000.0);
}

// Suspends the awaiting call until its answer arrives or its bound runs out, whichever comes
// first; the call is resumed from the event loop, outside the watcher's signal.
class Timedated::ReplyWait {
  public:
    // Keeps references only, so the owner and the watcher must outlive the wait. In call() the
    // watcher is a local of the suspended coroutine, declared before the wait begins.
    ReplyWait(Timedated& owner, const QDBusPendingCallWatcher& watcher, int boundMs)
        : owner_(owner), watcher_(watcher), boundMs_(boundMs) {}
    ~ReplyWait() {
        // Takes the timer back from the owner before it is destroyed; otherwise a later
        // giveUpWaitsAfter() would touch a dead QTimer. The comparison leaves the pointer alone if
        // it names another timer.
        if (owner_.boundUnderWay_ == &bound_) owner_.boundUnderWay_ = nullptr;
    }
    // Not copyable, because the connected lambda holds this object's address and the owner holds
    // the address of bound_.
    ReplyWait(const ReplyWait&) = delete;
    ReplyWait& operator=(const ReplyWait&) = delete;

    // A call that has already finished goes on without suspending: no timer is started and
    // boundUnderWay_ stays as it was.
    bool await_ready() const { return watcher_.isFinished(); }
    void await_suspend(std::coroutine_handle<> awaiting) {
        // Connected to both the answer and the timeout; whichever fires first schedules the
        // resumption.
        const auto resume = [this, awaiting] {
            // Resuming a coroutine a second time is undefined behaviour, so a second signal, with
            // the answer and the timeout close together, has to do nothing.
            if (std::exchange(resumed_, true)) return;
            bound_.stop();
            QObject::disconnect(&watcher_, nullptr, &bound_, nullptr);
            // Resuming destroys this object and may destroy the watcher, which must not happen
            // while one of their signals is still being emitted. The zero timer lets the emission
            // return first, and its lambda copies just the handle because it must not depend on
            // this object afterwards.
            QTimer::singleShot(0, QCoreApplication::instance(), [awaiting] { awaiting.resume(); });
        };
        bound_.setSingleShot(true);
        // With bound_ as the receiver, both connections end when the timer is destroyed along with
        // this object.
        QObject::connect(&watcher_, &QDBusPendingCallWatcher::finished, &bound_, resume);
        QObject::connect(&bound_, &QTimer::timeout, &bound_, resume);
        bound_.start(boundMs_);
        // Publishes the running timer so that giveUpWaitsAfter() can shorten it. One pointer is
        // enough because calling_ keeps a second wait from starting.
        owner_.boundUnderWay_ = &bound_;
    }
    // Does not tell an answer from a run-out bound; call() asks the watcher for that.
    void await_resume() const noexcept {}

  private:
    Timedated& owner_;
    const QDBusPendingCallWatcher& watcher_;
    int boundMs_;
    QTimer bound_;
    bool resumed_ = false;
};

Timedated::Timedated(QDBusConnection bus, Timeouts timeouts)
    : bus_(std::move(bus)), timeouts_(timeouts) {}

// Defined here, where QDBusPendingCallWatcher is a complete type, as deleting it through the
// unique_ptr requires. A set that is still outstanding loses its watcher at this point, so its
// answer is no longer reported, though timedated may still carry it out.
Timedated::~Timedated() = default;

void Timedated::refuseWhileOutstanding() const {
    if (!outstanding_) return;
    // The details name the set that blocks, not the one being refused, for example
    // "org.freedesktop.timedate1.SetTime still waiting for its answer".
    throw RuntimeError(
        Kind::Other,
        tr("前の要求がまだ認証を待っています。認証ダイアログで認証するか「キャンセル」"
           "で閉じてから、もう一度試してください（前の要求が認められると、その時点で"
           "時計が変更されます）。"),
        QStringLiteral("%1.%2 still waiting for its answer")
            .arg(kTimedatedInterface, outstandingMethod_));
}

// Takes over the watcher of a set whose wait ran out. No other set may be outstanding, or its
// watcher would be deleted here and its answer lost; message() ensures this by refusing
// interactive calls while one is held.
void Timedated::keepOutstanding(std::unique_ptr<QDBusPendingCallWatcher> watcher,
                                const QString& method) {
    outstandingMethod_ = method;
    outstanding_ = std::move(watcher);
    // Told from the event loop, never from inside the watcher's signal.
    connect(outstanding_.get(), &QDBusPendingCallWatcher::finished, this,
            &Timedated::lateAnswerArrived, Qt::QueuedConnection);
}

void Timedated::lateAnswerArrived() {
    // Two queued deliveries can be pending for one answer, from the watcher and from the end of a
    // CallUnderWay; the later one finds nothing left to report.
    if (!outstanding_) return;
    if (calling_) {
        // A read is out (a set is refused meanwhile): the answer is told when it ends.
        lateAnswerWaiting_ = true;
        return;
    }
    lateAnswerWaiting_ = false;
    // The reply and the method are copied and the members cleared before the signal goes out, so a
    // receiver already sees outstanding() as false and may send a new set, which can fill these
    // members again.
    const QDBusMessage reply = outstanding_->reply();
    const QString method = outstandingMethod_;
    outstanding_.release()->deleteLater();
    outstandingMethod_.clear();
    // Any error reply counts as not carried out, including the one the bus library makes when
    // outstandingMs runs out.
    Q_EMIT answeredLate(method, reply.type() == QDBusMessage::ReplyMessage);
}

// A negative giveUpMs_ means that no termination was requested. With a request of 2000 ms, the
// interactive bound of 300000 ms becomes 2000, while a bound of 1000 ms would stay as it is.
int Timedated::boundFor(int timeoutMs) const {
    return giveUpMs_ < 0 ? timeoutMs : std::min(timeoutMs, giveUpMs_);
}

void Timedated::giveUpWaitsAfter(int ms) {
    // Repeated requests can only shorten the limit: 5000 followed by 2000 gives 2000, and a later
    // 8000 changes nothing.
    giveUpMs_ = giveUpMs_ < 0 ? ms : std::min(giveUpMs_, ms);
    // The wait under way is restarted only if it has longer to go: 240000 ms left becomes the new
    // limit, 500 ms left runs out as planned. Later waits get the limit from boundFor().
    if (boundUnderWay_ && boundUnderWay_->remainingTime() > giveUpMs_)
        boundUnderWay_->start(giveUpMs_);
}

bool Timedated::reachable(const QDBusConnection& bus) {
    if (!bus.isConnected()) return false;
    const QDBusConnectionInterface* daemon = bus.interface();
    if (!daemon) return false;
    // A failed query gives false here and falls through to the activation list, which also covers
    // a timedated that is installed but not running.
    if (daemon->isServiceRegistered(kTimedatedService).value()) return true;
    const QDBusMessage list = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
        QStringLiteral("org.freedesktop.DBus"), QStringLiteral("ListActivatableNames"));
    // Blocks the calling thread for up to five seconds, with no event loop running. An error or a
    // timeout counts as not reachable.
    const QDBusReply<QStringList> names = bus.call(list, QDBus::Block, 5000);
    return names.isValid() && names.value().contains(kTimedatedService);
}

QString Timedated::describe(const QDBusMessage& reply, const QString& method) {
    return QStringLiteral("%1.%2: %3: %4")
        .arg(kTimedatedInterface, method, reply.errorName(), reply.errorMessage());
}

// Goes from specific errors to general ones, and the order matters where one name has two
// meanings, as NoReply does. The Kind tells the program what sort of failure it was, the sentence
// is for the user, and the details keep the raw D-Bus name and text. timeoutMs is used just for
// the sentence about a missing answer.
RuntimeError Timedated::refusal(const QDBusMessage& reply, Action action, const QString& method,
                                int timeoutMs) {
    const QString name = reply.errorName();
    const QString details = describe(reply, method);
    // Matches the standard D-Bus errors by their last part: is("AccessDenied") is true for
    // "org.freedesktop.DBus.Error.AccessDenied".
    auto is = [&](const char* suffix) {
        return name == QLatin1String("org.freedesktop.DBus.Error.") + QLatin1String(suffix);
    };
    const auto refused = [&](Kind kind, Reason reason) {
        return RuntimeError(kind, refusalText(reason, action), details);
    };
    if (is("AccessDenied") || is("AuthFailed")) return refused(Kind::NoRight, Reason::Denied);
    if (is("InteractiveAuthorizationRequired")) return refused(Kind::NoRight, Reason::NoAgent);
    if (name == QLatin1String("org.freedesktop.timedate1.NoNTPSupport"))
        return refused(Kind::TimeSync, Reason::NoNtpSupport);
    // call() passes this error through by default, so it gets here from setNtp() or from a caller
    // that kept the reply setTime() stored in syncOn.
    if (name == kAutomaticTimeSyncEnabled)
        return RuntimeError(Kind::TimeSync,
                            tr("自動時刻合わせ（NTP）が有効なため、timedated が時計の"
                               "変更を受け付けませんでした。自動時刻合わせをオフにしてか"
                               "ら、もう一度試してください。"),
                            details);
    if (is("InvalidArgs"))
        return RuntimeError(Kind::ClockRefused,
                            action == Action::SetTime
                                ? tr("timedated がこの日時を受け付けませんでした。")
                                : tr("timedated が要求を受け付けませんでした。"),
                            details);
    // The prefix covers the whole family of errors the bus gives when it fails to start a service,
    // for example Spawn.ServiceNotFound.
    if (is("ServiceUnknown") || is("NameHasNoOwner") ||
        name.startsWith(QLatin1String("org.freedesktop.DBus.Error.Spawn.")))
        return refused(Kind::Unavailable, Reason::NotOnBus);
    if (name == kNoServiceManager) return refused(Kind::Unavailable, Reason::NoServiceManager);
    if (is("Disconnected") || is("NoServer"))
        return refused(Kind::Unavailable, Reason::Disconnected);
    // The same name means two things. Sent by timedated itself, it says that the authorization
    // went unanswered and the call is over; made up locally, it says that the outcome is unknown.
    // This test must therefore come before the general NoReply case below.
    if (is("NoReply") && answeredByTimedated(reply))
        return refused(Kind::NoRight, Reason::Unanswered);
    // With the default interactive bound of 300000 ms, %1 becomes "5 分"; after a termination
    // request it shows the shortened wait instead.
    if (is("NoReply") || is("Timeout") || is("TimedOut"))
        return RuntimeError(Kind::Other,
                            refusalText(Reason::NoReply, action).arg(duration(timeoutMs)), details);
    return refused(Kind::ClockRefused, Reason::Refused);
}

bool Timedated::answeredByTimedated(const QDBusMessage& reply) {
    // A reply that the bus library or this program made up (a wait that ran out) has no
    // sender; the bus daemon's own errors come from org.freedesktop.DBus.
    return !reply.service().isEmpty() && reply.service() != QLatin1String("org.freedesktop.DBus");
}

// Expects a name as lastError() gives it, where call() has already replaced a NoReply from
// timedated with kUnansweredAuthorization. Plain NoReply is left out of the list on purpose of
// meaning: after it, the set may still be carried out.
bool Timedated::refusedBeforeAnything(const QString& name) {
    static const QStringList names = {
        QStringLiteral("org.freedesktop.DBus.Error.AccessDenied"),
        QStringLiteral("org.freedesktop.DBus.Error.AuthFailed"),
        QStringLiteral("org.freedesktop.DBus.Error.InteractiveAuthorizationRequired"),
        QStringLiteral("org.freedesktop.DBus.Error.ServiceUnknown"),
        QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner"),
        QStringLiteral("org.freedesktop.timedate1.NoNTPSupport"),
        kNoServiceManager,
        kUnansweredAuthorization,
    };
    return names.contains(name);
}

// Makes all the checks before anything is sent, so an exception from here means that timedated
// never saw the request.
QDBusMessage Timedated::message(const QString& method, const QVariantList& args, bool interactive,
                                Action action) const {
    // A clock call from inside the wait of another would change or restore in the middle of it.
    if (calling_)
        throw RuntimeError(Kind::Other,
                           tr("時計の操作がまだ終わっていません。終わってからもう一度"
                              "試してください。"),
                           QStringLiteral("timedated call while another is waiting"));
    // Only the calls that may change something are held back; the state of time sync can still be
    // read while a set is outstanding.
    if (interactive) refuseWhileOutstanding();
    const bool property = method == QLatin1String("Get");
    // There is no reply to describe in this case, so the details are built from the connection's
    // own last error in the same layout as describe().
    if (!bus_.isConnected())
        throw RuntimeError(Kind::Unavailable, refusalText(Reason::NoBus, action),
                           QStringLiteral("%1.%2: %3: %4")
                               .arg(kTimedatedInterface, memberOf(method, args),
                                    bus_.lastError().name(), bus_.lastError().message()));
    QDBusMessage message = QDBusMessage::createMethodCall(
        kTimedatedService, kTimedatedPath, property ? kPropertiesInterface : kTimedatedInterface,
        method);
    message.setArguments(args);
    // This sets the flag in the message header that permits an authentication dialog; setNtp() and
    // setTime() also pass timedated's own interactive argument as true.
    message.setInteractiveAuthorizationAllowed(interactive);
    return message;
}

// Makes messages name the property rather than Get: a read of NTP is reported as "NTP". Get's
// arguments are the interface and then the property, hence index 1; a shorter list gives an empty
// name.
QString Timedated::memberOf(const QString& method, const QVariantList& args) {
    return method == QLatin1String("Get") ? args.value(1).toString() : method;
}

// A call of this object is out, from the send to its answer or the end of its wait.
class Timedated::CallUnderWay {
  public:
    // calling_ is a plain flag, so these objects must not nest for one owner; message() has
    // checked it just before. setsWaiting_ goes up by one for a set and by zero for a read.
    CallUnderWay(Timedated& owner, bool set) : owner_(owner), set_(set) {
        owner_.calling_ = true;
        owner_.setsWaiting_ += set_;
    }
    // Runs on every way out of the wait, so the flag cannot stay set and block later calls. The
    // late answer is queued rather than told directly, which lets call() deal with its own reply
    // first.
    ~CallUnderWay() {
        owner_.calling_ = false;
        owner_.setsWaiting_ -= set_;
        // A late answer that came meanwhile is told now.
        if (owner_.lateAnswerWaiting_)
            QMetaObject::invokeMethod(&owner_, &Timedated::lateAnswerArrived, Qt::QueuedConnection);
    }
    CallUnderWay(const CallUnderWay&) = delete;
    CallUnderWay& operator=(const CallUnderWay&) = delete;

  private:
    Timedated& owner_;
    bool set_;
};

// The parameters are taken by value because the coroutine outlives the full expression that
// started it, and references to a caller's temporaries could dangle after the suspension. An error
// named passThrough is returned as a reply, so a caller that names one has to look at the reply's
// type.
Task<QDBusMessage> Timedated::call(QString method, QVariantList args, bool interactive,
                                   Action action, QString passThrough) {
    const QDBusMessage sent = message(method, args, interactive, action);
    const QString member = memberOf(method, args);
    const int timeout = interactive ? timeouts_.interactiveMs : timeouts_.readMs;
    // A set may be carried out whenever polkit answers, also after the program stopped waiting:
    // it stays watched for its answer, longer than the wait.
    auto watcher = std::make_unique<QDBusPendingCallWatcher>(
        bus_.asyncCall(sent, interactive ? std::max(timeouts_.outstandingMs, timeout) : timeout));
    {
        // The inner scope ends the call before its result is handled, so that by the time a caller
        // sees the result or the exception it may send its next call.
        CallUnderWay underWay(*this, interactive);
        // The bound is taken once, at the start; a termination request during the wait acts on the
        // running timer through boundUnderWay_.
        co_await ReplyWait(*this, *watcher, boundFor(timeout));
    }
    // The bound it waited under: shorter if a termination request came meanwhile.
    const int waited = boundFor(timeout);
    QDBusMessage reply;
    // The watcher decides, not the timer: an answer that arrives between the timeout and the
    // resumption still counts.
    if (watcher->isFinished()) {
        reply = watcher->reply();
    } else {
        // Gives a run-out wait the form of an ordinary error reply, so the code below treats both
        // alike.
        reply = sent.createErrorReply(
            QDBusError::NoReply,
            interactive
                ? QStringLiteral("no answer within %1 ms; the call is still out").arg(waited)
                : QStringLiteral("no answer within %1 ms").arg(waited));
        // A read changes nothing, so its watcher is simply destroyed with the coroutine; a set has
        // to be followed further.
        if (interactive) keepOutstanding(std::move(watcher), member);
    }
    // Set before the throw, so a caller that catches the exception can pass lastError() to
    // refusedBeforeAnything(). An error that is passed through is recorded too, while an exception
    // from message() leaves the previous value.
    lastError_ = reply.type() != QDBusMessage::ErrorMessage ? QString()
                 : reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") &&
                         answeredByTimedated(reply)
                     ? kUnansweredAuthorization
                     : reply.errorName();
    if (reply.type() == QDBusMessage::ErrorMessage && reply.errorName() != passThrough)
        throw refusal(reply, action, member, waited);
    co_return reply;
}

namespace {
// The arguments of a property read of NTP. (Built outside the coroutines: GCC 12 cannot take
// string literals inside an awaited expression.)
QVariantList ntpProperty() { return {kTimedatedInterface, QStringLiteral("NTP")}; }
QString getMethod() { return QStringLiteral("Get"); }
}  // namespace

Task<bool> Timedated::ntp() {
    // As a non-interactive call it uses the short read bound and is allowed while a set is
    // outstanding.
    const QDBusMessage reply = co_await call(getMethod(), ntpProperty(), false, Action::ReadSync);
    // Get wraps the value in a D-Bus variant. An empty or differently typed answer gives an
    // invalid QVariant here instead of failing, and the type check below then rejects it rather
    // than reading it as false.
    const QVariant value = reply.arguments().value(0).value<QDBusVariant>().variant();
    if (value.metaType().id() != QMetaType::Bool)
        throw RuntimeError(Kind::ClockRefused,
                           tr("timedated から自動時刻合わせの状態を読めませんでした。"),
                           QStringLiteral("%1.NTP: unexpected value %2")
                               .arg(kTimedatedInterface, value.toString()));
    co_return value.toBool();
}

Task<bool> Timedated::knowsTimeSync() {
    // Naming kNoServiceManager as the error to pass through makes that single answer give false.
    // Other errors, such as a timeout or a lost bus, still throw, because they say nothing about
    // whether timedated knows the state.
    const QDBusMessage reply =
        co_await call(getMethod(), ntpProperty(), false, Action::ReadSync, kNoServiceManager);
    co_return reply.type() != QDBusMessage::ErrorMessage;
}

Task<void> Timedated::setNtp(bool on) {
    const QString method = QStringLiteral("SetNTP");
    const QVariantList args{on, true};
    // Chooses the wording of a refusal: switching on is described as resuming time sync, switching
    // off as stopping it.
    const Action action = on ? Action::ResumeSync : Action::SuspendSync;
    const QDBusMessage reply = co_await call(method, args, true, action);
    // The one error that call() returns by default matters to setTime() only, so it is thrown here
    // like the others and success is the sole way to return.
    if (reply.type() == QDBusMessage::ErrorMessage)
        throw refusal(reply, action, method, timeouts_.interactiveMs);
}

Task<bool> Timedated::setTime(std::int64_t usec, bool relative, QDBusMessage* syncOn) {
    const QString method = QStringLiteral("SetTime");
    // SetTime expects a 64-bit signed integer on the bus, which Qt sends for qlonglong. With
    // relative true, -3600000000 moves the clock back by one hour; with false, the number is
    // microseconds since the epoch.
    const QVariantList args{qlonglong(usec), relative, true};
    const QDBusMessage reply = co_await call(method, args, true, Action::SetTime);
    if (reply.type() != QDBusMessage::ErrorMessage) co_return true;
    // Only the refusal because time sync is on gets here, as call() has thrown the others. syncOn
    // is written in this case alone, and must stay valid until the coroutine ends, which can be
    // minutes later.
    if (syncOn) *syncOn = reply;
    co_return false;
}

}  // namespace jikuvane
