/*
 * Lets the user connect a Google Drive account, plan automatic backups, back up at once and
 * restore a backup from the drive. Each reading of the status goes through refresh() and
 * applyStatus() into the members, and rebuild() makes all the controls again from them. The action
 * buttons go through run(), which admits one operation at a time and reports its failure, while
 * the refresh button calls refresh() directly. The work is done in coroutines that can outlive the
 * panel, so each holds a copy of the shared m_alive flag and checks it after a wait before it
 * touches a member.
 */
#include "features/backup/presentation/widgets/google_drive_backup_panel.h"

#include "core/ethiopian_calendar_service.h"
#include "core/kit/details_card.h"
#include "core/kit/focus_place.h"
#include "core/kit/kit_theme.h"
#include "features/backup/presentation/controllers/backup_bloc.h"
#include "features/backup/presentation/widgets/backup_icons.h"
#include "i18n/refusal_texts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTimeEdit>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include <qcoro/qcorotimer.h>

namespace backup {

namespace {

// A missing member and one of another type, such as null or a number, both give nullopt, so
// callers need a single fallback for either case.
std::optional<QString> textMember(const core::OrderedJson &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_string())
        return std::nullopt;
    return QString::fromStdString(object[key].get<std::string>());
}

// Reads any JSON number as a double and cuts off the fraction, so 3.9 gives 3; text such as "3" is
// not converted and gives nullopt.
std::optional<int> numberMember(const core::OrderedJson &object, const char *key)
{
    if (!object.is_object() || !object.contains(key) || !object[key].is_number())
        return std::nullopt;
    return int(object[key].get<double>());
}

// Converts to local time before the date is taken, since the day can differ: 23:30 UTC is shown as
// 02:30 of the next day in a zone three hours ahead. Text that cannot be parsed is returned as it
// came, so the user still sees something.
QString localText(const QString &iso, bool withTime)
{
    const QDateTime time = QDateTime::fromString(iso, Qt::ISODateWithMs).toLocalTime();
    if (!time.isValid())
        return iso;
    const QLocale locale;
    return withTime ? locale.toString(time.date(), QLocale::ShortFormat) + QStringLiteral(" · ")
            + locale.toString(time.time(), QLocale::ShortFormat)
                    : locale.toString(time.date(), QLocale::ShortFormat);
}

} // namespace

// The column has to exist before the first reading starts, because refresh() calls rebuild()
// before it waits for anything.
GoogleDriveBackupPanel::GoogleDriveBackupPanel(
    CloudDriveBackups drive, BackupBloc &bloc, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_drive(std::move(drive)), m_bloc(bloc), m_context(context)
{
    setObjectName(QStringLiteral("googleDrivePanel"));
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 0);
    // The device's zone until a stored schedule names one.
    const QByteArray zone = QTimeZone::systemTimeZoneId();
    if (!zone.isEmpty())
        m_zone = QString::fromUtf8(zone);
    m_context.onAppearanceChanged(this, [this] { rebuild(); });
    // The drive's status belongs to the account, and changes outside the program too (a connection
    // approved in the browser, the backend's scheduled backups): it is read again on an account switch
    // and whenever the panel shows again.
    m_reads = &m_context.keepCurrent(
        this, {}, [this](const routing::PageChange &) { QCoro::connect(refresh(), this, [] {}); });
    // A QCoro task starts running when it is called, so the loading bar is already in place when
    // the constructor returns; only the answer comes later.
    QCoro::Task<> first = refresh();
    QCoro::connect(std::move(first), this, [] {});
}

// Clearing the shared flag tells every suspended coroutine that holds a copy to stop without using
// the panel. An open dialog is dismissed too, as its answer would have no one left to act on it.
GoogleDriveBackupPanel::~GoogleDriveBackupPanel()
{
    *m_alive = false;
    if (m_dialog)
        m_dialog->dismiss();
}

void GoogleDriveBackupPanel::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    m_reads->readAgain({});
}

// Only a boolean true counts. Before the first answer, or with the member missing or of another
// type, the panel is treated as not connected and offers to connect.
bool GoogleDriveBackupPanel::isConnected() const
{
    return m_status.is_object() && m_status.contains("connected") && m_status["connected"].is_boolean()
        && m_status["connected"].get<bool>();
}

void GoogleDriveBackupPanel::message(const QString &text, bool isError)
{
    core::ToastOptions o;
    o.isError = isError;
    o.additionalMessage = text;
    m_context.showToast(this, m_context.text(QStringLiteral("driveToastTitle")), o);
}

// Overwrites the schedule choices with the stored ones, so edits that were not saved are lost at
// each successful reading. Without a stored schedule the choices become: off, weekly, weekday 1,
// month day 1; the time and the zone keep the values they had.
void GoogleDriveBackupPanel::applyStatus(const core::OrderedJson &status)
{
    // An answer that is not an object is replaced by an empty one, so the member lookups here and
    // in rebuild() can rely on having an object.
    m_status = status.is_object() ? status : core::OrderedJson::object();
    const core::OrderedJson schedule = m_status.contains("schedule") && m_status["schedule"].is_object()
        ? m_status["schedule"]
        : core::OrderedJson::object();
    if (const std::optional<QString> zone = textMember(schedule, "time_zone"))
        m_zone = *zone;
    m_scheduleEnabled
        = schedule.contains("enabled") && schedule["enabled"].is_boolean() && schedule["enabled"].get<bool>();
    const QString frequency = textMember(schedule, "frequency").value_or(QString());
    // An unknown or missing frequency falls back to weekly, so the value is one of the three the
    // repeat box offers and saveSchedule() can send.
    m_repeat
        = QStringList {QStringLiteral("daily"), QStringLiteral("weekly"), QStringLiteral("monthly")}.contains(
              frequency)
        ? frequency
        : QStringLiteral("weekly");
    // The limits match the entries that rebuild() offers, so a stored value finds its entry: a
    // month day of 40 becomes 31, a 0 becomes 1, and a missing day becomes 1.
    m_weekday = std::clamp(numberMember(schedule, "day_of_week").value_or(1), 1, 7);
    m_monthDay = std::clamp(numberMember(schedule, "day_of_month").value_or(1), 1, 31);
    if (const std::optional<QString> time = textMember(schedule, "local_time")) {
        // Only the first two parts are used: "05:30:00" gives 5:30. A part that is not a number
        // gets its own fallback, hour 2 or minute 0, so "x:15" gives 2:15; text without a colon
        // leaves the time unchanged.
        const QStringList parts = time->split(u':');
        if (parts.size() >= 2) {
            bool hourOk = false;
            bool minuteOk = false;
            const int hour = parts[0].toInt(&hourOk);
            const int minute = parts[1].toInt(&minuteOk);
            m_time = QTime(hourOk ? hour : 2, minuteOk ? minute : 0);
        }
    }
}

// Reads the status and shows it, with the loading bar meanwhile. Failures are caught here and
// shown as a message, so an operation that awaits this at its end does not fail because the
// reading did; the last status then stays in place.
QCoro::Task<> GoogleDriveBackupPanel::refresh()
{
    const std::shared_ptr<bool> alive = m_alive;
    // Only the last read counts (an earlier one may answer for the account before a switch).
    const quint64 generation = ++m_readings;
    m_loading = true;
    rebuild();
    std::optional<QString> failure;
    try {
        QCoro::Task<core::OrderedJson> reading = m_drive.status();
        const core::OrderedJson status = co_await std::move(reading);
        if (!*alive || generation != m_readings)
            co_return;
        applyStatus(status);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    // Needed a second time for the failure path, which skips the check inside the try. If reading
    // 1 is overtaken by reading 2, it leaves here without an error message and without clearing
    // m_loading, so the bar stays until reading 2 is done.
    if (!*alive || generation != m_readings)
        co_return;
    m_loading = false;
    rebuild();
    if (failure)
        message(RefusalTexts::shown(m_context.translations(), *failure), true);
}

// Works through `self` and `alive` because the panel may be destroyed while the operation waits.
// The operation is a parameter by value, so the coroutine keeps the callable until the work has
// ended. An exception from any step of the operation ends up here and becomes one error message.
QCoro::Task<> GoogleDriveBackupPanel::runOperation(QPointer<GoogleDriveBackupPanel> self,
    std::shared_ptr<bool> alive, std::function<QCoro::Task<>()> operation)
{
    std::optional<QString> failure;
    try {
        QCoro::Task<> work = operation();
        co_await std::move(work);
    } catch (const std::exception &error) {
        failure = QString::fromUtf8(error.what());
    }
    if (!*alive || !self)
        co_return;
    // Cleared before the rebuild, because rebuild() enables the controls according to this flag.
    self->m_busy = false;
    self->rebuild();
    if (failure)
        self->message(RefusalTexts::shown(self->m_context.translations(), *failure), true);
}

// Starts an operation unless one is running; a second request is dropped, not queued. The flag
// must be set before the start: an operation that ends without waiting clears it within the call,
// and setting it afterwards would leave the panel busy for good.
void GoogleDriveBackupPanel::run(std::function<QCoro::Task<>()> operation)
{
    if (m_busy)
        return;
    m_busy = true;
    rebuild();
    QCoro::Task<> running
        = runOperation(QPointer<GoogleDriveBackupPanel>(this), m_alive, std::move(operation));
    QCoro::connect(std::move(running), this, [] {});
}

// Opens a dialog and waits for its answer: the position of the pressed action in the list, from 0,
// or -1 when it closes in another way. The handlers share the answer by pointer, so it can still
// be read after the dialog or the panel is gone. Any onPressed the caller put into the actions is
// replaced.
QCoro::Task<int> GoogleDriveBackupPanel::ask(core::CraftedDialogOptions options, QWidget *content)
{
    const std::shared_ptr<bool> alive = m_alive;
    auto answer = std::make_shared<std::optional<int>>();
    auto closed = std::make_shared<bool>(false);
    QList<core::DialogAction> actions = options.actions.value_or(QList<core::DialogAction>());
    // The handlers are made before the dialog exists, so they get a shared slot that is filled
    // once it is created. The QPointer in it turns null if the dialog is deleted.
    auto holder = std::make_shared<QPointer<core::CraftedDialog>>();
    for (int i = 0; i < actions.size(); ++i) {
        actions[i].onPressed = [answer, holder, i] {
            *answer = i;
            if (*holder)
                (*holder)->dismiss();
        };
    }
    options.actions = actions;
    options.content = content;
    auto *dialog = new core::CraftedDialog(options, this);
    dialog->setObjectName(QStringLiteral("driveDialog"));
    *holder = dialog;
    m_dialog = dialog;
    connect(dialog, &core::CraftedDialog::closed, this, [closed] { *closed = true; });
    core::CraftedDialog::open(dialog, this, true);
    // Looks every 30 ms whether the dialog has closed, the panel has gone or the dialog was
    // deleted. Any of the three ends the wait, so the coroutine cannot hang on a dialog that will
    // never report.
    while (!*closed && *alive && *holder) {
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(30);
        co_await pause;
    }
    co_return answer->value_or(-1);
}

// Serves both the connect and the reconnect button. The panel stays busy during the whole wait, so
// no other operation can start. An error from a status reading leaves the loop and ends the
// operation with that error's message.
QCoro::Task<> GoogleDriveBackupPanel::connectDrive()
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<> opening = m_drive.connect();
    co_await std::move(opening);
    if (!*alive)
        co_return;
    message(m_context.text(QStringLiteral("driveApproveInBrowser")));
    // The approval happens in the browser: the status is read every 2 s for about 3 minutes.
    for (int poll = 0; poll < 90; ++poll) {
        QTimer pause;
        pause.setSingleShot(true);
        pause.start(2000);
        co_await pause;
        if (!*alive)
            co_return;
        QCoro::Task<core::OrderedJson> reading = m_drive.status();
        const core::OrderedJson status = co_await std::move(reading);
        if (!*alive)
            co_return;
        if (status.is_object() && status.contains("connected") && status["connected"].is_boolean()
            && status["connected"].get<bool>())
            break;
    }
    // Runs whether the loop saw a connection or used up its 90 tries (90 × 2 s = 180 s). The
    // status read in the loop is only tested; this reading is the one that gets shown.
    QCoro::Task<> again = refresh();
    co_await std::move(again);
}

QCoro::Task<> GoogleDriveBackupPanel::disconnectDrive()
{
    const std::shared_ptr<bool> alive = m_alive;
    core::CraftedDialogOptions o;
    o.title = m_context.text(QStringLiteral("driveDisconnectTitle"));
    o.message = m_context.text(QStringLiteral("driveDisconnectMessage"));
    o.icon = icons::warning;
    o.accentColor = m_context.theme().scheme.error;
    o.actions = QList<core::DialogAction> {{m_context.text(QStringLiteral("cancel")), 0, {}, false},
        {m_context.text(QStringLiteral("driveDisconnect")), 0, {}, true}};
    QCoro::Task<int> asking = ask(o);
    const int answer = co_await std::move(asking);
    // Position 1 is the disconnect button. Cancel gives 0 and closing the dialog gives -1, and
    // both leave the connection alone.
    if (!*alive || answer != 1)
        co_return;
    QCoro::Task<> leaving = m_drive.disconnect();
    co_await std::move(leaving);
    if (!*alive)
        co_return;
    QCoro::Task<> again = refresh();
    co_await std::move(again);
}

// Sends the choices held in the members, which the controls write to as the user changes them;
// until then nothing has been stored.
QCoro::Task<> GoogleDriveBackupPanel::saveSchedule()
{
    const std::shared_ptr<bool> alive = m_alive;
    CloudDriveBackups::Schedule schedule;
    schedule.enabled = m_scheduleEnabled;
    schedule.frequency = m_repeat;
    // Seconds are added as a fixed part, so 2:05 is sent as "02:05:00", a form that applyStatus()
    // can read back.
    schedule.localTime = m_time.toString(QStringLiteral("HH:mm")) + QStringLiteral(":00");
    // A day is sent only with the frequency that uses it; for daily backups neither day is set.
    if (m_repeat == QLatin1String("weekly"))
        schedule.dayOfWeek = m_weekday;
    if (m_repeat == QLatin1String("monthly"))
        schedule.dayOfMonth = m_monthDay;
    schedule.timeZone = m_zone;
    // Copied before the waits, because refresh() overwrites m_scheduleEnabled with the stored
    // value and the closing message has to match what was sent.
    const bool enabled = m_scheduleEnabled;
    QCoro::Task<> saving = m_drive.saveSchedule(schedule);
    co_await std::move(saving);
    if (!*alive)
        co_return;
    QCoro::Task<> again = refresh();
    co_await std::move(again);
    if (*alive)
        message(m_context.text(
            enabled ? QStringLiteral("driveScheduleSaved") : QStringLiteral("driveScheduleOff")));
}

// The message with the new backup's name comes before the reading, so the user learns of the
// success even if the status then cannot be read. A failed upload throws past both and is reported
// by runOperation().
QCoro::Task<> GoogleDriveBackupPanel::backUpNow()
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<QString> uploading = m_drive.backUpNow();
    const QString name = co_await std::move(uploading);
    if (!*alive)
        co_return;
    message(m_context.text(QStringLiteral("driveBackupSaved"), {name}));
    QCoro::Task<> again = refresh();
    co_await std::move(again);
}

// Lists the backups, asks which one to restore and how, downloads it and hands the path to the
// controller. Cancelling at the dialog ends the operation before anything is downloaded.
QCoro::Task<> GoogleDriveBackupPanel::importFromDrive()
{
    const std::shared_ptr<bool> alive = m_alive;
    QCoro::Task<std::vector<CloudDriveBackups::File>> listing = m_drive.listBackups();
    const std::vector<CloudDriveBackups::File> files = co_await std::move(listing);
    if (!*alive)
        co_return;
    if (files.empty()) {
        message(m_context.text(QStringLiteral("driveNoBackups")));
        co_return;
    }
    auto *chooser = new QComboBox;
    chooser->setObjectName(QStringLiteral("driveBackupChoice"));
    chooser->setAccessibleName(m_context.text(QStringLiteral("driveChooseBackup")));
    // The entries keep the order of `files`, as the chosen row is used below as an index into it.
    // A file without a creation time is listed by name alone.
    for (const CloudDriveBackups::File &file : files)
        chooser->addItem(file.createdTime ? file.name + QStringLiteral(" — ")
                    + core::EthiopianCalendarService::dateLocale().toString(
                        file.createdTime->toQDateTime().toLocalTime(), QLocale::ShortFormat)
                                          : file.name);
    core::CraftedDialogOptions o;
    o.title = m_context.text(QStringLiteral("driveImportTitle"));
    o.message = m_context.text(QStringLiteral("driveImportMessage"));
    o.icon = icons::download;
    o.actions = QList<core::DialogAction> {{m_context.text(QStringLiteral("cancel")), 0, {}, false},
        {m_context.text(QStringLiteral("backupMerge")), 0, {}, false},
        {m_context.text(QStringLiteral("backupReplaceAll")), 0, {}, true}};
    // Starts at 0 because the box selects its first entry when that is added, before this
    // connection exists. Keeping the row in a shared number means the box need not be read after
    // the dialog has closed.
    auto chosen = std::make_shared<int>(0);
    QObject::connect(chooser, &QComboBox::currentIndexChanged, chooser, [chosen](int i) { *chosen = i; });
    QCoro::Task<int> asking = ask(o, chooser);
    const int answer = co_await std::move(asking);
    const int index = *chosen;
    // An answer below 1 covers both Cancel (0) and a dialog closed without a choice (-1).
    if (!*alive || answer < 1 || index < 0 || index >= int(files.size()))
        co_return;
    QCoro::Task<QString> downloading = m_drive.download(files[std::size_t(index)]);
    const QString path = co_await std::move(downloading);
    if (!*alive)
        co_return;
    // The restore, its progress and its outcome belong to the screen's controller.
    m_bloc.add(ImportBackupFileRequested {path, answer == 2, false, true});
}

// Replaces the whole content by one new card made from m_status, the schedule choices and the
// m_loading and m_busy flags. A choice therefore survives only if its control's handler writes it
// to a member.
void GoogleDriveBackupPanel::rebuild()
{
    // Made again after each choice: the keyboard stays on the control it was on.
    const std::optional<core::FocusPlace> focus = core::FocusPlace::of(this);
    while (QLayoutItem *item = m_column->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            // Off the panel at once, so that the focus finds the new controls.
            w->hide();
            w->setParent(nullptr);
            // Not deleted on the spot: a click on an action button reaches this method through
            // run(), while the button inside the old card is still sending its signal.
            w->deleteLater();
        }
        // takeAt() hands over the layout item, which is separate from the widget it held and has
        // to be freed here.
        delete item;
    }
    const Theme &theme = m_context.theme();
    QList<QWidget *> children;
    // Makes an action button and appends it to the card, so the order of the calls is the order on
    // screen. The click sends the given member coroutine through run(), which gives every button
    // made here the busy guard and the error message.
    const auto button = [&](const QString &name, const QString &key, auto action) {
        auto *b = new QPushButton(m_context.text(key));
        b->setObjectName(name);
        b->setAccessibleName(b->text());
        b->setEnabled(!m_busy);
        QObject::connect(b, &QPushButton::clicked, this,
            [this, action] { run([this, action] { return (this->*action)(); }); });
        children << b;
        return b;
    };
    auto *refreshButton = new QPushButton(m_context.text(QStringLiteral("driveRefresh")));
    refreshButton->setObjectName(QStringLiteral("driveRefresh"));
    refreshButton->setAccessibleName(refreshButton->text());
    refreshButton->setEnabled(!m_loading && !m_busy);
    connect(refreshButton, &QPushButton::clicked, this, [this] { QCoro::connect(refresh(), this, [] {}); });
    children << refreshButton;
    // Loading comes first, so while a reading runs the controls of the previous status are gone
    // and cannot be used; only the disabled refresh button and the bar remain.
    if (m_loading) {
        auto *bar = new QProgressBar;
        bar->setRange(0, 0);
        bar->setFixedHeight(4);
        bar->setTextVisible(false);
        children << bar;
    } else if (!isConnected()) {
        button(QStringLiteral("driveConnect"), QStringLiteral("driveConnect"),
            &GoogleDriveBackupPanel::connectDrive);
    } else {
        const std::optional<QString> email = textMember(m_status, "email");
        auto *connected = new QLabel(email && !email->isEmpty()
                ? m_context.text(QStringLiteral("driveConnectedAs"), {*email})
                : m_context.text(QStringLiteral("driveConnected")));
        connected->setObjectName(QStringLiteral("driveConnectedLine"));
        children << connected;
        button(QStringLiteral("driveDisconnect"), QStringLiteral("driveDisconnect"),
            &GoogleDriveBackupPanel::disconnectDrive);
        button(QStringLiteral("driveReconnect"), QStringLiteral("driveReconnect"),
            &GoogleDriveBackupPanel::connectDrive);
        auto *automatic = new QCheckBox(m_context.text(QStringLiteral("driveAutomatic")));
        automatic->setObjectName(QStringLiteral("driveAutomatic"));
        automatic->setAccessibleName(automatic->text());
        automatic->setChecked(m_scheduleEnabled);
        automatic->setEnabled(!m_busy);
        connect(automatic, &QCheckBox::toggled, this, [this](bool on) {
            m_scheduleEnabled = on;
            // Put off to the event loop, so the check box has finished handling the click before
            // it is replaced. The rebuild shows or hides the schedule fields; the change is sent
            // only by the save button.
            QTimer::singleShot(0, this, [this] { rebuild(); });
        });
        children << automatic;
        auto *note = new QLabel(m_context.text(QStringLiteral("driveAutomaticNote")));
        note->setWordWrap(true);
        note->setFont(theme.text.bodySmall.font());
        children << note;
        if (m_scheduleEnabled) {
            const auto chooser = [&](const QString &name, const QString &labelKey,
                                     const QList<std::pair<QString, QVariant>> &items, const QVariant &value,
                                     std::function<void(const QVariant &)> onChange) {
                auto *box = new QComboBox;
                box->setObjectName(name);
                box->setAccessibleName(m_context.text(labelKey));
                box->setEnabled(!m_busy);
                for (const auto &[label, data] : items) {
                    box->addItem(label, data);
                    // The entry just added is the last, so its index is count - 1: for weekday 3
                    // the third entry matches and index 2 is selected.
                    if (data == value)
                        box->setCurrentIndex(box->count() - 1);
                }
                // activated comes only from a choice by the user, so selecting the current entry
                // in code cannot start another rebuild.
                connect(box, &QComboBox::activated, this, [this, box, onChange](int i) {
                    onChange(box->itemData(i));
                    QTimer::singleShot(0, this, [this] { rebuild(); });
                });
                auto *label = new QLabel(m_context.text(labelKey));
                label->setBuddy(box);
                children << label << box;
            };
            chooser(QStringLiteral("driveRepeat"), QStringLiteral("driveRepeat"),
                {{m_context.text(QStringLiteral("driveDaily")), QStringLiteral("daily")},
                    {m_context.text(QStringLiteral("driveWeekly")), QStringLiteral("weekly")},
                    {m_context.text(QStringLiteral("driveMonthly")), QStringLiteral("monthly")}},
                m_repeat, [this](const QVariant &v) { m_repeat = v.toString(); });
            // The day box depends on the repeat choice, which is why each choice rebuilds the
            // panel; daily shows no day box.
            if (m_repeat == QLatin1String("weekly")) {
                QList<std::pair<QString, QVariant>> days;
                for (int d = 1; d <= 7; ++d)
                    days.append({core::EthiopianCalendarService::dateLocale().dayName(d), d});
                chooser(QStringLiteral("driveWeekday"), QStringLiteral("driveWeekday"), days, m_weekday,
                    [this](const QVariant &v) { m_weekday = v.toInt(); });
            } else if (m_repeat == QLatin1String("monthly")) {
                QList<std::pair<QString, QVariant>> days;
                for (int d = 1; d <= 31; ++d)
                    days.append({QString::number(d), d});
                chooser(QStringLiteral("driveMonthDay"), QStringLiteral("driveMonthDay"), days, m_monthDay,
                    [this](const QVariant &v) { m_monthDay = v.toInt(); });
            }
            auto *timeLabel = new QLabel(m_context.text(QStringLiteral("driveTime")));
            auto *time = new QTimeEdit(m_time);
            time->setObjectName(QStringLiteral("driveTime"));
            time->setAccessibleName(timeLabel->text());
            time->setEnabled(!m_busy);
            timeLabel->setBuddy(time);
            // Stored without a rebuild, since no other control depends on the time and a new
            // editor would interrupt the typing.
            connect(time, &QTimeEdit::timeChanged, this, [this](const QTime &t) { m_time = t; });
            children << timeLabel << time;
            auto *zone = new QLabel(m_context.text(QStringLiteral("driveTimeZone"), {m_zone}));
            zone->setFont(theme.text.bodySmall.font());
            children << zone;
        }
        const core::OrderedJson schedule = m_status.contains("schedule") && m_status["schedule"].is_object()
            ? m_status["schedule"]
            : core::OrderedJson::object();
        // A missing last_status compares as not failed, so neither the failure note nor the error
        // text appears without an explicit "failed".
        const bool failed = textMember(schedule, "last_status") == QStringLiteral("failed");
        if (const std::optional<QString> last = textMember(schedule, "last_run_at")) {
            QString text = m_context.text(QStringLiteral("driveLastBackup"), {localText(*last, false)});
            if (failed)
                text += QStringLiteral(" · ") + m_context.text(QStringLiteral("driveLastFailed"));
            children << new QLabel(text);
        }
        // The error text is tied to the failed state, so an error that remains in the status
        // beside another outcome is not shown.
        if (const std::optional<QString> error = textMember(schedule, "last_error"); failed && error) {
            auto *label = new QLabel(*error);
            QPalette pal = label->palette();
            pal.setColor(QPalette::WindowText, core::qc(theme.scheme.error));
            label->setPalette(pal);
            label->setWordWrap(true);
            children << label;
        }
        // Follows the check box as it stands now, not as stored: unticking it hides the next run
        // even before the schedule is saved.
        if (const std::optional<QString> next = textMember(schedule, "next_run_at");
            next && m_scheduleEnabled)
            children << new QLabel(
                m_context.text(QStringLiteral("driveNextBackup"), {localText(*next, true)}));
        button(QStringLiteral("driveSaveSchedule"), QStringLiteral("driveSaveSchedule"),
            &GoogleDriveBackupPanel::saveSchedule);
        button(QStringLiteral("driveBackUpNow"), QStringLiteral("driveBackUpNow"),
            &GoogleDriveBackupPanel::backUpNow);
        button(QStringLiteral("driveImport"), QStringLiteral("driveImport"),
            &GoogleDriveBackupPanel::importFromDrive);
        if (m_busy) {
            auto *bar = new QProgressBar;
            bar->setRange(0, 0);
            bar->setFixedHeight(4);
            bar->setTextVisible(false);
            children << bar;
        }
    }
    auto *description = new QLabel(m_context.text(QStringLiteral("driveDescription")));
    description->setWordWrap(true);
    QPalette pal = description->palette();
    pal.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurfaceVariant));
    description->setPalette(pal);
    // Put in front of the children gathered above, so the description leads the card in the
    // loading, unconnected and connected states alike.
    children.prepend(description);
    core::DetailsCard::Options o;
    o.section.title = m_context.text(QStringLiteral("driveTitle"));
    o.section.icon = icons::addToDrive;
    o.section.children = children;
    m_column->addWidget(new core::DetailsCard(o, this));
    if (focus)
        focus->restoreIn(this);
}

} // namespace backup
