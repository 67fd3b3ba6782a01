#include "travel/journey.h"

#include "appinfo.h"
#include "platform/journeylock.h"
#include "platform/runtime.h"
#include "platform/text/localtime.h"

#include <unistd.h>
#include <QFile>
#include <cstdlib>

namespace jikuvane {

namespace {

// How far the clock may stand from the real time of a record and still count as at home.
constexpr std::int64_t kClockSetThreshold = 10'000'000;

// The first moment past the years the clock is set to: local 1 January of the year after.
RealUsec endOfYears() {
    const std::optional<RealUsec> end = fromLocal({kLastYear + 1, 1, 1, 0, 0, 0, 0});
    return end ? *end : RealUsec(4'102'444'800) * 1'000'000;  // in UTC
}

bool isBootId(const QString& id) {
    if (id.isEmpty() || id.size() > 64) return false;
    for (QChar c : id)
        if (!(c.isDigit() || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'-'))
            return false;
    return true;
}

DamagedJourneyRecord damaged(const QString& why) {
    return DamagedJourneyRecord(RuntimeError::Kind::Store,
                                JourneyService::tr("前回の時計の変更の記録が壊れています。"), why);
}

// Where this process keeps its journey record.
QByteArray settingsFile() {
    return haveSettingsStore() ? QFile::encodeName(OpenSettings(kApplication).fileName())
                               : QByteArray();
}

// What a mark says: the record's anchor and boot, and where the record is.
QByteArray markText(const JourneyRecord& record) {
    return QByteArray::number(record.realAtChange) + '\n' +
           QByteArray::number(record.elapsedAtChange) + '\n' + record.bootId.toLatin1() + '\n' +
           settingsFile() + '\n';
}

bool clockRunsWith(RealUsec realAtChange, ElapsedUsec elapsedAtChange, RealUsec clockNow) {
    const RealUsec realNow = realAtChange + (clock().elapsed() - elapsedAtChange);
    return std::abs(clockNow - realNow) <= kClockSetThreshold;
}

// A journey of another user or another settings folder whose mark says that it left the clock
// away: of this boot, and the clock does not read its estimate.
std::optional<RuntimeError> awayElsewhere() {
    for (const JourneyLock::AwayMark& mark : JourneyLock::awayMarks()) {
        const QList<QByteArray> lines = mark.text.split('\n');
        if (lines.size() < 4) continue;
        bool realOk = false, elapsedOk = false;
        const RealUsec real = lines[0].toLongLong(&realOk);
        const ElapsedUsec elapsed = lines[1].toLongLong(&elapsedOk);
        if (!realOk || !elapsedOk || QString::fromLatin1(lines[2]) != currentBootId() ||
            elapsed > clock().elapsed() || clockRunsWith(real, elapsed, clock().realtime()))
            continue;
        const QString settings = QFile::decodeName(lines[3]);
        return RuntimeError(
            RuntimeError::Kind::ClockRefused,
            JourneyService::tr("uid %1 の時計の旅で、時計が変更したままになっています（旅の記録は"
                               " %2）。その旅のユーザーが jikuvane restore か Jikuvane の"
                               "ウィンドウで時計を戻すまで、時計の旅は始められません。",
                               "%1: a user id, %2: the settings file")
                .arg(mark.uid)
                .arg(settings.isEmpty() ? JourneyService::tr("残っていません") : settings),
            mark.path);
    }
    return std::nullopt;
}

}  // namespace

QString currentBootId() {
    QFile file(QStringLiteral("/proc/sys/kernel/random/boot_id"));
    if (!file.open(QIODevice::ReadOnly)) return {};
    return QString::fromLatin1(file.readAll()).trimmed();
}

void checkJourney(const JourneyRecord& record, const QString& bootId, ElapsedUsec elapsedNow) {
    const RealUsec end = endOfYears();
    if (record.realAtChange < 0 || record.realAtChange >= end)
        throw damaged(QStringLiteral("real_at_change_usec: %1 lies outside %2..%3")
                          .arg(record.realAtChange)
                          .arg(kFirstYear)
                          .arg(kLastYear));
    if (record.elapsedAtChange < 0)
        throw damaged(QStringLiteral("elapsed_at_change_usec: negative"));
    if (!isBootId(record.bootId)) throw damaged(QStringLiteral("boot_id: not a boot id"));
    if (record.bootId != bootId) return;
    // Of this boot: the change lies behind us on the elapsed clock, and the real time now, which
    // a restore would set, within the years. (Both sides are bounded: nothing overflows.)
    if (record.elapsedAtChange > elapsedNow)
        throw damaged(QStringLiteral("elapsed_at_change_usec: %1 is later than the elapsed clock "
                                     "now (%2)")
                          .arg(record.elapsedAtChange)
                          .arg(elapsedNow));
    if (elapsedNow - record.elapsedAtChange >= end - record.realAtChange)
        throw damaged(QStringLiteral("the real time now would lie past %1").arg(kLastYear));
}

RecordReading readJourneyRecord(const JourneyStore* store) {
    using Finding = RecordReading::Finding;
    RecordReading reading;
    const auto nothingHere = [&reading] {
        if (std::optional<RuntimeError> away = awayElsewhere()) {
            reading.finding = Finding::AwayElsewhere;
            reading.error = *away;
            reading.clockNow = clock().realtime();
        }
        return reading;
    };
    if (!store) return nothingHere();
    try {
        reading.record = store->load();
        if (!reading.record) return nothingHere();
        reading.clockNow = clock().realtime();
        checkJourney(*reading.record, currentBootId(), clock().elapsed());
    } catch (const DamagedJourneyRecord& error) {
        reading.record.reset();
        reading.finding = Finding::Damaged;
        reading.error = error;
        reading.clockNow = clock().realtime();
        return reading;
    } catch (const RuntimeError& error) {
        // Unknown is not home: a store that cannot be read may hold a journey that is away.
        reading.record.reset();
        reading.finding = Finding::Unreadable;
        reading.error = error;
        reading.clockNow = clock().realtime();
        return reading;
    }
    const JourneyRecord& record = *reading.record;
    if (record.bootId != currentBootId()) {
        reading.finding = Finding::OtherBoot;
        return reading;
    }
    // Whether the clock still runs with the record's real time: then it was never set (the
    // change died before) or it was brought home (and only the record stayed). A record of a
    // set clock whose clock reads the estimate is one whose restore landed.
    const bool atHome =
        clockRunsWith(record.realAtChange, record.elapsedAtChange, reading.clockNow);
    if (!atHome)
        reading.finding = Finding::Away;
    else
        reading.finding = record.stage == JourneyStage::ClockSet ? Finding::AlreadyHome
                                                                 : Finding::UnfinishedChange;
    return reading;
}

JourneyService::JourneyService(TravelController& controller, JourneyStore* store)
    : controller_(controller), store_(store) {
    controller_.setJourneyStore(&marking_);
}

JourneyService::~JourneyService() { controller_.setJourneyStore(store_); }

void JourneyService::MarkingStore::save(const JourneyRecord& record) {
    // The first record of a change comes before anything is read from the clock but the
    // anchor, and before anything is touched: a change on a clock that another journey moved
    // stops here.
    if (record.stage == JourneyStage::Begun)
        if (std::optional<RuntimeError> away = awayElsewhere()) throw *away;
    // A clock moved without a record could be left away with nothing to bring it home.
    if (!store_)
        throw RuntimeError(
            RuntimeError::Kind::Store,
            JourneyService::tr("時計を戻すための記録を残す場所（ホームフォルダー）が見つからない"
                               "ため、時計を変更しません。"),
            QStringLiteral("HOME and XDG_CONFIG_HOME are not set and the password database "
                           "names no home folder"));
    store_->save(record);
    if (JourneyLock* lock = JourneyLock::held()) lock->markAway(markText(record));
}

void JourneyService::MarkingStore::remove() {
    // Whatever becomes of the record, the clock is home (or was never moved). The mark of this
    // record may be a killed run's; another settings folder's is that journey's own.
    if (JourneyLock* lock = JourneyLock::held())
        lock->clearAway(
            [](const QByteArray& text) { return text.split('\n').value(3) == settingsFile(); });
    if (store_) store_->remove();
}

std::optional<JourneyRecord> JourneyService::MarkingStore::load() const {
    return store_ ? store_->load() : std::nullopt;
}

Task<void> JourneyService::begin() {
    if (state() == JourneyState::Home) co_await controller_.TravelPress();
}

Task<void> JourneyService::restore() {
    if (state() == JourneyState::Away) co_await controller_.TravelPress();
}

bool JourneyService::setStillOut() const { return clock().setStillOut(); }

void JourneyService::removeRecord(Recovered& recovered, const QString& done, const QString& kept) {
    if (!store_) return;
    try {
        store_->remove();
        if (!done.isEmpty()) recovered.message.text += u'\n' + done;
    } catch (const RuntimeError& error) {
        recovered.recordKept = true;
        recovered.message = Message::about(recovered.message.text + u'\n' + kept, error);
    }
}

Task<void> JourneyService::windUp(JourneyRecord record, Recovered& recovered) {
    if (record.timeSyncWasOn) {
        try {
            clock().setTimeSyncWasOn(true);
            co_await clock().finishRestore();
            recovered.message.text += u'\n' + tr("止めてあった自動時刻合わせを再開しました。");
        } catch (const RuntimeError& error) {
            recovered.message = Message::about(recovered.message.text, error);
        }
    }
    removeRecord(recovered, QString(), tr("旅の記録を削除できなかったため、記録は残っています。"));
}

Task<JourneyService::Recovered> JourneyService::recover(RecordReading reading) {
    using Finding = RecordReading::Finding;
    Recovered recovered;
    switch (reading.finding) {
        case Finding::None:
            co_return recovered;
        case Finding::Away:
            controller_.resumeJourney(*reading.record);
            recovered.outcome = Recovery::Resumed;
            recovered.recordKept = true;
            co_return recovered;
        case Finding::UnfinishedChange:
            recovered.outcome = Recovery::WoundUp;
            recovered.message = Message::notice(
                tr("前回、時計を変更している途中でプログラムが終了しました。時計はまだ変更されて"
                   "いませんでした。"));
            co_await windUp(*reading.record, recovered);
            co_return recovered;
        case Finding::AlreadyHome:
            recovered.outcome = Recovery::WoundUp;
            recovered.message = Message::notice(
                tr("前回の時計の旅の記録が残っていましたが、時計はすでに戻っていました。"));
            co_await windUp(*reading.record, recovered);
            if (!recovered.recordKept) recovered.message.text += u'\n' + tr("記録を削除しました。");
            co_return recovered;
        case Finding::OtherBoot:
            recovered.outcome = Recovery::OtherBoot;
            recovered.message = Message::notice(
                tr("前回、時計を変更したままプログラムが終了し、その後コンピューターが再起動されま"
                   "した。本当の時刻がわからないため、時計を自動では戻せません。時刻が同期される"
                   "まで、時計が正しくない可能性があります。"));
            co_await windUp(*reading.record, recovered);
            co_return recovered;
        case Finding::Damaged:
            recovered.outcome = Recovery::Damaged;
            recovered.message = Message::about(QString(), *reading.error);
            removeRecord(recovered, tr("記録は削除しました。時計が正しいか確かめてください。"),
                         tr("記録を削除できなかったため、記録は残っています。"));
            co_return recovered;
        case Finding::AwayElsewhere:
            recovered.outcome = Recovery::Elsewhere;
            recovered.message = Message::about(QString(), *reading.error);
            co_return recovered;
        case Finding::Unreadable:
            recovered.outcome = Recovery::Unreadable;
            recovered.recordKept = true;
            recovered.message = Message::about(
                tr("時計が変更したままになっているかどうか、わかりません。何もしていません。"),
                *reading.error);
            co_return recovered;
    }
    co_return recovered;
}

}  // namespace jikuvane
