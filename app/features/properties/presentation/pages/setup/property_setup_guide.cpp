/*
 * Leads the user through setting up a property as a page drawn around SetupGuideController, which
 * holds the step, the chosen room and the message, and calls render through its changed callback.
 * The body keeps one pane in m_content and notes what it was built for, so a redraw replaces it
 * only when needed and an embedded workspace survives moves between steps 2 and 5. Saving,
 * creation sheets and leaving share the blocked state, which disables the buttons and is tested
 * again by the handlers. The controller may be null after a failed start, so drawing code must
 * test for it.
 */
#include "features/properties/presentation/pages/setup/property_setup_guide.h"

#include "features/properties/presentation/pages/setup/property_setup_guide_parts.h"

#include "config/router/router.h"
#include "core/frame/desktop_header_widgets.h"
#include "core/kit/crafted_modal.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "core/session/user_session.h"
#include "features/properties/domain/entities/property.h"
#include "features/properties/presentation/pages/create/add_property_sheets.h"
#include "features/properties/presentation/pages/records/property_record_property_picker.h"
#include "features/properties/presentation/widgets/forms/add_property_options_sheet.h"
#include "features/properties/presentation/widgets/forms/property_creation_summary.h"
#include "features/properties/presentation/widgets/shared/property_icon_label.h"
#include "shared/lease_kit/lease_notices.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace properties {

namespace {

// Step 1 has no entry; renderSideList marks entry 0 while the guide is at step 1.
constexpr int progressSteps[] = {0, 2, 3, 4, 5, 6, 7};
constexpr char32_t routeIcon = 0xeacd;
constexpr char32_t lockIcon = 0xe897;

// Steps without guidance give an empty string and never null, because updateGuidance reads the
// first character to decide.
const char *guidanceKey(int step)
{
    switch (step) {
    case 2:
        return "setupChooseSavedProperty";
    case 3:
        return "setupTenantMessage";
    case 4:
        return "setupLeaseMessage";
    case 5:
        return "setupPaymentMessage";
    default:
        return "";
    }
}

} // namespace

// The widgets and connections come first and the controller last, as its changed callback draws
// into them. If the controller cannot be made or its first save throws, the page still stands and
// shows a failure card.
PropertySetupGuide::PropertySetupGuide(
    SetupGuideServices services, const routing::PageContext &context, QWidget *parent)
    : QWidget(parent), m_services(std::move(services)), m_context(context)
{
    setObjectName(QStringLiteral("propertySetupGuide"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 8, 16, 8);
    column->setSpacing(8);

    auto *header = new QHBoxLayout;
    m_back = guide::button(QStringLiteral("setup-back-action"), {}, this);
    m_back->setFlat(true);
    m_heading = new QLabel(this);
    m_heading->setObjectName(QStringLiteral("setup-header-heading"));
    m_heading->setAlignment(Qt::AlignCenter);
    m_heading->setWordWrap(true);
    m_infoToggle = guide::button(QStringLiteral("setup-info-toggle"), {}, this);
    m_infoToggle->setCheckable(true);
    m_infoToggle->setFlat(true);
    m_saveExit = guide::button(QStringLiteral("setup-save-exit-action"), {}, this);
    header->addWidget(m_back);
    header->addWidget(m_heading, 1);
    header->addWidget(m_infoToggle);
    header->addWidget(m_saveExit);
    column->addLayout(header);
    m_headingNarrow = new QLabel(this);
    m_headingNarrow->setObjectName(QStringLiteral("setup-current-step-title"));
    m_headingNarrow->setAlignment(Qt::AlignCenter);
    m_headingNarrow->setWordWrap(true);
    column->addWidget(m_headingNarrow);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("setup-progress"));
    m_progress->setRange(0, SetupGuideController::stepCount);
    m_progress->setTextVisible(false);
    m_progress->setMaximumHeight(6);
    column->addWidget(m_progress);

    auto *body = new QHBoxLayout;
    body->setSpacing(16);
    m_sideList = new QWidget(this);
    m_sideList->setObjectName(QStringLiteral("setup-side-list"));
    m_sideList->setFixedWidth(250);
    // renderSideList fetches this layout from the widget and casts it to QVBoxLayout, so its type
    // must stay the same.
    new QVBoxLayout(m_sideList);
    body->addWidget(m_sideList, 0, Qt::AlignTop);
    m_pane = new QVBoxLayout;
    m_pane->setSpacing(8);
    body->addLayout(m_pane, 1);
    column->addLayout(body, 1);
    setTabOrder(m_back, m_infoToggle);
    setTabOrder(m_infoToggle, m_saveExit);

    connect(m_back, &QPushButton::clicked, this, &PropertySetupGuide::back);
    connect(m_infoToggle, &QPushButton::clicked, this, [this] {
        // The pane notices the switch through m_shownInfo: a step pane is built again, while a
        // kept workspace only has its guidance redrawn.
        m_info = !m_info;
        render();
    });
    connect(m_saveExit, &QPushButton::clicked, this, [this] { close(); });
    // Another account stops the guide where it stands (its controller checks the scope): drawn anew
    // to say so. The picker and the room's workspace inside keep their own reads current.
    m_context.keepCurrent(this, {}, [this](const routing::PageChange &) { render(); });

    try {
        m_guide = std::make_unique<SetupGuideController>(
            m_services.preferences, m_services.session, m_services.reads);
        // Attached before the room check and the first save, so that a change reported during
        // either is drawn.
        m_guide->changed = [this] { render(); };
        // Opening the guide marks it as offered and keeps where it stands.
        checkSavedRoom();
        m_guide->save();
    } catch (...) {
        // Dropping the controller sends renderBody to its failure card, with m_readFailed telling
        // it apart from the owner-only one.
        m_guide.reset();
        m_readFailed = true;
    }
    // In the desktop frame the title bar names the guide: the route icon and the title on one line.
    auto *frameHeader = new QWidget;
    auto *frameRow = new QHBoxLayout(frameHeader);
    frameRow->setContentsMargins(0, 0, 0, 0);
    frameRow->setSpacing(8);
    m_frameIcon = new QLabel(QString::fromUcs4(&routeIcon, 1), frameHeader);
    m_frameTitle = new QLabel(frameHeader);
    m_frameTitle->setObjectName(QStringLiteral("setup-desktop-header-title"));
    frameRow->addStretch(1);
    frameRow->addWidget(m_frameIcon);
    frameRow->addWidget(m_frameTitle);
    frameRow->addStretch(1);
    // The publisher has to exist before renderFrameHeader, which ends by handing it new data.
    m_headerPublisher = new core::DesktopHeaderPublisher(this, frameHeaderData(), frameHeader);
    renderFrameHeader();
    m_context.onAppearanceChanged(this, [this] {
        renderFrameHeader();
        // The picker and the workspace keep where the user is; the other panes are built again.
        if (m_content && (m_picker || m_workspace)) {
            if (m_picker)
                m_picker->retranslate();
            renderHeader();
            renderSideList();
            updateGuidance();
            updateFooter();
            return;
        }
        // No step or special state uses -1, so none of renderBody's tests for keeping the pane can
        // match and it is built again with the new texts and colours.
        m_shownStep = -1;
        render();
    });
}

PropertySetupGuide::~PropertySetupGuide()
{
    *m_alive = false;
    // The place is saved while the controller is still whole. The callback is then cleared before
    // dispose, so that disposing cannot draw a page that is being destroyed.
    if (m_guide) {
        m_guide->save();
        m_guide->changed = nullptr;
        m_guide->dispose();
    }
}

// Builds a new data object on each call, so the title follows the current language. Its back
// button stays hidden, as the guide draws its own.
core::DesktopHeaderController::Data PropertySetupGuide::frameHeaderData() const
{
    auto data = std::make_shared<core::DesktopHeaderData>();
    data->title = m_context.text(QStringLiteral("setupGuide"));
    data->icon = routeIcon;
    data->backVisible = false;
    return data;
}

void PropertySetupGuide::renderFrameHeader()
{
    const Theme &theme = m_context.theme();
    m_frameIcon->setFont(QFont(core::KitIcon::family(), 18));
    m_frameTitle->setFont(theme.text.titleSmall.withWeight(700).font());
    m_frameTitle->setText(m_context.text(QStringLiteral("setupGuide")));
    for (QLabel *label : {m_frameIcon.data(), m_frameTitle.data()}) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, core::qc(theme.scheme.onSurface));
        label->setPalette(palette);
    }
    static_cast<core::DesktopHeaderPublisher *>(m_headerPublisher)->setData(frameHeaderData());
}

// Covers a busy controller, an open creation sheet or move to the reminders, and a guide that is
// closing.
bool PropertySetupGuide::blocked() const
{
    return (m_guide && m_guide->busy()) || m_opening || m_closing;
}

// Without a room there is nothing to embed. Steps 3 to 5 embed the workspace once there is one;
// step 2 does so only while attempted() is false.
bool PropertySetupGuide::embedsWorkspace() const
{
    if (!m_guide || !m_guide->roomId())
        return false;
    const int step = m_guide->step();
    return (step >= 3 && step <= 5) || (step == 2 && !m_guide->attempted());
}

// Only the parts that depend on the width are drawn again. The body is left alone, so resizing
// does not rebuild the pane or disturb what the user has entered there.
void PropertySetupGuide::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // On phone widths the shell's navigation bar floats over the bottom of the page.
    const int bottom = event->size().width() < twoRowHeaderWidth ? phoneBarClearance + 8 : 8;
    layout()->setContentsMargins(16, 8, 16, bottom);
    renderHeader();
    renderSideList();
}

// The header and side list are rewritten on each call; renderBody decides for itself whether the
// pane can stay. That lets the controller ask for a redraw after any change.
void PropertySetupGuide::render()
{
    renderHeader();
    renderSideList();
    renderBody();
}

void PropertySetupGuide::renderHeader()
{
    const bool isBlocked = blocked();
    m_back->setText(QStringLiteral("‹ ") + m_context.text(QStringLiteral("back")));
    m_back->setAccessibleName(m_context.text(QStringLiteral("back")));
    m_back->setToolTip(m_back->accessibleName());
    m_back->setEnabled(!isBlocked);
    m_infoToggle->setText(m_context.text(QStringLiteral("info")));
    m_infoToggle->setAccessibleName(m_infoToggle->text());
    m_infoToggle->setToolTip(m_infoToggle->text());
    // setChecked does not emit clicked, so writing the state back here does not start another
    // render.
    m_infoToggle->setChecked(m_info);
    m_saveExit->setText(m_context.text(QStringLiteral("setupSaveAndExit")));
    m_saveExit->setAccessibleName(m_saveExit->text());
    m_saveExit->setToolTip(m_saveExit->text());
    m_saveExit->setEnabled(!isBlocked);

    QString heading = m_context.text(QStringLiteral("setupGuide"));
    // The step count appears only once a room is chosen and the guide is at step 2 or later; until
    // then the plain guide title stands.
    if (m_guide && m_guide->roomId() && m_guide->step() >= 2) {
        heading = QStringLiteral("%1 / %2 · %3")
                      .arg(m_guide->stepNumber())
                      .arg(SetupGuideController::stepCount)
                      .arg(m_context.text(QString::fromLatin1(guide::stepSpecs[m_guide->step()].title)));
    }
    // Both labels carry the same text and exactly one shows: the one in the button row when there
    // is width for it, otherwise the one on a line of its own.
    const bool wide = width() >= twoRowHeaderWidth;
    const QFont font = m_context.theme().text.titleMedium.withWeight(700).font();
    m_heading->setFont(font);
    m_headingNarrow->setFont(font);
    m_heading->setText(heading);
    m_headingNarrow->setText(heading);
    m_heading->setVisible(wide);
    m_headingNarrow->setVisible(!wide);

    const int number = m_guide ? m_guide->stepNumber() : 0;
    m_progress->setValue(number);
    m_progress->setAccessibleName(m_context.text(QStringLiteral("setupProgressLabel"),
        {QString::number(number), QString::number(SetupGuideController::stepCount)}));
    // Hidden when there is no controller or the user may not create, which is also when the side
    // list is hidden.
    m_progress->setVisible(m_guide && m_guide->canCreate());
}

void PropertySetupGuide::renderSideList()
{
    const bool show = width() >= sideListWidth && m_guide && m_guide->canCreate();
    m_sideList->setVisible(show);
    if (!show)
        return;
    QLayout *layout = m_sideList->layout();
    // takeAt hands over the layout item, so both it and its widget are deleted here. The closing
    // stretch has no widget, and deleting null does nothing.
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const Theme &theme = m_context.theme();
    const int current = m_guide->step() == 1 ? 0 : m_guide->step();
    for (int step : progressSteps) {
        const bool selected = step == current;
        const QString title = m_context.text(QString::fromLatin1(guide::stepSpecs[step].title));
        const QRgb foreground
            = selected ? AppAccentStyle::selectionForeground(theme, true) : theme.scheme.onSurface;
        QPalette palette = m_sideList->palette();
        palette.setColor(QPalette::WindowText, QColor::fromRgba(foreground));
        // The selection background is put in each entry's palette, but only the selected one
        // paints it, through autoFillBackground below.
        palette.setColor(
            QPalette::Window, QColor::fromRgba(AppAccentStyle::selectionBackground(theme, true)));
        auto *item = new QWidget(m_sideList);
        item->setObjectName(QStringLiteral("setup-step-surface-%1").arg(step));
        item->setAccessibleName(title);
        item->setPalette(palette);
        item->setAutoFillBackground(selected);
        auto *text = new QLabel(title, item);
        text->setObjectName(QStringLiteral("setup-step-title"));
        text->setWordWrap(true);
        text->setFont(selected ? theme.text.labelLarge.withWeight(700).font() : theme.text.labelLarge.font());
        text->setPalette(palette);
        // The icon stands centred on the title's first line, however many lines the title takes; a
        // one-line entry is 40 high.
        const int line = std::max(text->fontMetrics().height(), 20);
        QLabel *icon = propertyIconLabel(guide::stepSpecs[step].icon, 18, foreground, item);
        icon->setObjectName(QStringLiteral("setup-step-icon"));
        icon->setFixedSize(20, line);
        auto *row = new QHBoxLayout(item);
        const int inset = std::max(4, (40 - line) / 2);
        row->setContentsMargins(12, inset, 12, inset);
        row->setSpacing(10);
        row->addWidget(icon, 0, Qt::AlignTop);
        row->addWidget(text, 1, Qt::AlignTop);
        layout->addWidget(item);
    }
    // Keeps the entries at the top. The clearing loop removes it with them, so stretches do not
    // pile up.
    static_cast<QVBoxLayout *>(layout)->addStretch();
}

// Checks that the room kept from an earlier visit still exists. The flag is set before the wait,
// so a redraw meanwhile shows the skeleton; when there is no room to check it stays false and no
// extra redraw follows.
QCoro::Task<> PropertySetupGuide::checkSavedRoom()
{
    const int step = m_guide->step();
    m_checkingRoom = m_guide->roomId().has_value() && step >= 2 && step <= 5;
    QPointer<PropertySetupGuide> self(this);
    co_await m_guide->validateSelectedProperty();
    // The page may have been destroyed during the wait, so the guarded pointer is tested before
    // any member is read.
    if (!self || !m_checkingRoom)
        co_return;
    m_checkingRoom = false;
    render();
}

// m_content must read as null once its widget is gone, because renderBody deletes the old pane
// before calling this and it is deleted here again.
void PropertySetupGuide::replacePane(QWidget *pane, int shownStep)
{
    delete m_content;
    m_content = pane;
    m_pane->addWidget(pane, 1);
    m_shownStep = shownStep;
}

// Tries three cases in order: a room still being checked, a guide that cannot be used, then the
// current step. The first two mark m_shownStep with negative numbers, which cannot be mistaken for
// a step.
void PropertySetupGuide::renderBody()
{
    if (m_guide && m_guide->canCreate() && m_checkingRoom) {
        // A saved room is shown once it is known to be there still.
        constexpr int checking = -4;
        if (m_shownStep == checking && m_content)
            return;
        m_workspace = nullptr;
        replacePane(paneSkeleton(this), checking);
        updateFooter();
        return;
    }
    if (!m_guide || !m_guide->canCreate()) {
        // The two cards have different numbers, so a redraw keeps the card already shown but a
        // change from one to the other builds it anew.
        const int state = m_readFailed ? -2 : -3;
        if (m_shownStep == state && m_content)
            return;
        delete m_content;
        m_workspace = nullptr;
        LeaseStateCard::Options card;
        if (m_readFailed) {
            card.icon = guide::errorOutline;
            card.title = m_context.text(QStringLiteral("setupReadFailed"));
        } else {
            card.icon = lockIcon;
            card.title = m_context.text(QStringLiteral("setupOwnerOnly"));
            card.message = m_context.text(QStringLiteral("setupOwnerOnlyMessage"));
        }
        auto *holder = new QWidget(this);
        auto *layout = new QVBoxLayout(holder);
        layout->addStretch();
        auto *shown = new LeaseStateCard(card, holder);
        shown->setObjectName(QStringLiteral("setup-owner-only"));
        layout->addWidget(shown, 0, Qt::AlignHCenter);
        layout->addStretch();
        m_pane->addWidget(holder, 1);
        m_content = holder;
        m_shownStep = state;
        return;
    }
    const int step = m_guide->step();
    // The workspace can stay only while the room is the same and the pane on show was one of steps
    // 2 to 5. The tab is the step less two, so step 4 opens tab 2.
    const bool sameWorkspace = embedsWorkspace() && m_workspace && m_shownRoom == m_guide->roomId()
        && m_shownStep >= 2 && m_shownStep <= 5;
    if (sameWorkspace) {
        // The workspace stays; it only follows the step to its tab.
        if (m_shownStep != step)
            QMetaObject::invokeMethod(m_workspace, "showTab", Q_ARG(int, step - 2));
        m_shownStep = step;
        m_shownInfo = m_info;
        updateGuidance();
        updateFooter();
        return;
    }
    // Steps 3 to 5 never take this path: without a workspace to keep, their pane is built again on
    // each redraw. For the others an unchanged step, room, attempt and info switch mean the pane
    // still fits.
    if (m_content && m_shownStep == step && m_shownRoom == m_guide->roomId()
        && m_shownAttempted == m_guide->attempted() && m_shownInfo == m_info && (step < 3 || step > 5)) {
        // Only the blocked state changed.
        if (m_content)
            m_content->setEnabled(!blocked());
        updateFooter();
        return;
    }
    // The old pane goes before the new one is built (it may hold the workspace).
    delete m_content;
    // Cleared along with the pane that held it, so the next comparison cannot match a deleted
    // workspace.
    m_workspace = nullptr;
    replacePane(stepPane(this), step);
    // Recorded for the comparisons on the next redraw; anything else a pane comes to depend on
    // must be noted and compared in the same way.
    m_shownRoom = m_guide->roomId();
    m_shownAttempted = m_guide->attempted();
    m_shownInfo = m_info;
    updateGuidance();
    updateFooter();
}

// Refills the notice area inside a pane that stays, which is how a kept workspace gets new
// guidance and messages. The area hides when it has nothing to show.
void PropertySetupGuide::updateGuidance()
{
    if (!m_guidance)
        return;
    QLayout *layout = m_guidance->layout();
    while (QLayoutItem *item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const int step = m_guide->step();
    if (m_info && *guidanceKey(step))
        layout->addWidget(notice(QString::fromLatin1(guidanceKey(step)), false, m_guidance));
    if (m_guide->messageKey())
        layout->addWidget(notice(*m_guide->messageKey(), true, m_guidance));
    m_guidance->setVisible(layout->count() > 0);
}

void PropertySetupGuide::updateFooter()
{
    // The choosers of a kept pane follow the language too.
    if (m_content) {
        const QString choose = m_context.text(QStringLiteral("selectProperty"));
        for (const QString &name :
            {QStringLiteral("setup-choose-property"), QStringLiteral("setup-use-property")})
            for (QPushButton *chooser : m_content->findChildren<QPushButton *>(name)) {
                chooser->setText(choose);
                chooser->setAccessibleName(choose);
            }
    }
    // Panes without a footer stop here, after their chooser buttons have been translated.
    if (!m_footer)
        return;
    const int step = m_guide->step();
    const char *key = step == 6 ? "setupContinue"
        : step == 7             ? "setupFinish"
        : step == 2             ? "setupCreateProperties"
                                : "setupCheckProgress";
    const QString text = m_context.text(QString::fromLatin1(key));
    // A button takes a single & as the mark of a shortcut key, so it is doubled: "A & B" is set as
    // "A && B" and shown as "A & B". The accessible name keeps the plain text.
    const QString shown = QString(text).replace(QLatin1Char('&'), QStringLiteral("&&"));
    m_footer->setText(blocked() ? QStringLiteral("… ") + shown : shown + QStringLiteral("  →"));
    m_footer->setAccessibleName(text);
    m_footer->setEnabled(!blocked() && step != 2);
    // At step 2 it shows only over a stored structure, whose recovery buttons act instead.
    m_footer->setVisible(step != 2 || m_guide->attempted());
}

// Turns tabs back into steps, so tab 2 means step 4. When showTab has just followed the step, the
// two already agree and the guide is not moved a second time.
void PropertySetupGuide::workspaceTabChanged(int tab)
{
    if (!m_guide || !m_guide->current() || blocked())
        return;
    const int step = m_guide->step();
    if (step >= 2 && step <= 5 && step != tab + 2)
        m_guide->go(tab + 2);
}

void PropertySetupGuide::workspacePropertySelected(
    const QString &propertyId, const QString &propertyType, const QString &parentId)
{
    if (!m_guide || blocked())
        return;
    PropertyModel chosen;
    chosen.propertyId = propertyId;
    chosen.propertyType = propertyType;
    // An empty parent id leaves the field unset, so the model says there is no parent instead of
    // naming an empty one.
    if (!parentId.isEmpty())
        chosen.parentId = parentId;
    m_guide->useProperty(chosen);
}

// The footer's action by step: 3 to 5 check the task, 6 opens the reminders and 7 closes the
// guide. Step 2 has no action, and its footer is disabled.
void PropertySetupGuide::primaryAction()
{
    if (!m_guide || blocked())
        return;
    const int step = m_guide->step();
    if (step >= 3 && step <= 5)
        m_guide->checkTask();
    else if (step == 6)
        openReminders();
    else if (step == 7)
        close();
}

void PropertySetupGuide::back()
{
    if (blocked())
        return;
    // Steps 0 and 1 have nothing before them, and a guide that failed to start can only be left.
    if (!m_guide || m_guide->step() <= 1) {
        close();
        return;
    }
    const int step = m_guide->step();
    // Step 2 returns to 0 and skips 1; later steps go back by one, as from 4 to 3.
    m_guide->go(step == 2 ? 0 : step - 1);
}

QCoro::Task<> PropertySetupGuide::close()
{
    if ((m_guide && m_guide->busy()) || m_opening || m_closing)
        co_return;
    // Stays set when the guide is left, so a second click cannot close it again.
    m_closing = true;
    render();
    // A failed save keeps the guide open so the place is not lost. If the controller is no longer
    // current, the page is left regardless.
    if (m_guide && !m_guide->save() && m_guide->current()) {
        m_closing = false;
        render();
        co_return;
    }
    // With no page to return to, pop reports false and the property list is opened instead.
    if (!m_context.pop())
        m_context.go(QStringLiteral("/properties"));
}

// Needs a controller, as it is used without a null test. m_opening blocks the guide from here
// until the sheet reports that it has finished.
void PropertySetupGuide::createSingle()
{
    if (m_opening || !m_guide->current() || m_guide->busy())
        return;
    m_opening = true;
    render();
    core::CraftedModal *modal
        = showSinglePropertyCreateSheet(this, m_services.bloc, core::PropertyType::site);
    const std::shared_ptr<bool> alive = m_alive;
    connect(modal, &core::CraftedModal::finished, this, [this, alive](const std::optional<QVariant> &result) {
        if (!*alive)
            return;
        // Lifted before useProperty, so a redraw caused by the chosen property already shows the
        // buttons enabled.
        m_opening = false;
        // The result is empty when the sheet is dismissed. Being current is tested again because
        // the account may have changed while the sheet was open.
        if (result && result->canConvert<Property>() && m_guide->current()) {
            PropertyModel created;
            // The sheet returns a plain Property while the controller takes a PropertyModel, so
            // only the base part is filled and the model's own fields keep their defaults.
            static_cast<Property &>(created) = result->value<Property>();
            m_guide->useProperty(created);
        }
        render();
    });
}

// Unlike the single sheet, this one reports created properties through a callback while it runs.
// Its finished signal only lifts the blocked state, and the result is ignored.
void PropertySetupGuide::createBulk()
{
    if (m_opening || !m_guide->current() || m_guide->busy())
        return;
    m_opening = true;
    render();
    const std::shared_ptr<bool> alive = m_alive;
    core::CraftedModal *modal = showBulkCreatePropertySheet(
        this, m_services.bloc, core::PropertyType::site, m_context.text(QStringLiteral("bulkCreateComplex")),
        [this, alive] {
            if (*alive && m_guide->current())
                m_guide->sharedPropertiesCreated();
        },
        std::nullopt, 0,
        [this, alive] {
            if (*alive)
                m_context.go(QStringLiteral("/properties"));
        });
    connect(modal, &core::CraftedModal::finished, this, [this, alive](const std::optional<QVariant> &) {
        if (!*alive)
            return;
        m_opening = false;
        render();
    });
}

QCoro::Task<> PropertySetupGuide::openReminders()
{
    if (m_opening || m_closing || !m_guide || m_guide->busy() || !m_guide->current())
        co_return;
    m_opening = true;
    // The guide moves to its last step before the page changes, so it stands at step 7 when the
    // user leaves for the reminders.
    m_guide->go(7);
    if (m_guide->current())
        m_context.go(QStringLiteral("/reminders"));
    if (*m_alive) {
        m_opening = false;
        render();
    }
}

} // namespace properties
