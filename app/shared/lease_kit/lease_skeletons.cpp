/*
 * Builds grey placeholder trees for an editor tab and for a list that loads. Small functions make
 * parentless field, section and ledger shapes, and the layouts or containers that receive them
 * take them over. The editor constructor picks the sections by tab index and notes their field
 * counts in m_sectionFields as it goes. Both public widgets pass their finished tree through
 * wrapped(), which puts it in one AppSkeleton with an accessible loading name.
 */
#include "shared/lease_kit/lease_skeletons.h"

#include "core/kit/kit_text.h"
#include "core/kit/kit_theme.h"
#include "core/kit/small_controls.h"
#include "shared/lease_kit/lease_layout.h"
#include "shared/lease_kit/lease_surfaces.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using core::AppSkeletonBone;

// The label bone is aligned left so that the column does not stretch it past its 110 pixels; the
// input bone gets no width of its own.
QWidget *fieldPlaceholder()
{
    auto *field = new QWidget;
    auto *column = new QVBoxLayout(field);
    column->setContentsMargins({});
    column->setSpacing(8);
    column->addWidget(new AppSkeletonBone(110, 14), 0, Qt::AlignLeft);
    column->addWidget(new AppSkeletonBone(std::nullopt, 52));
    return field;
}

// A single field is returned bare, without a stack around it. A count of 0 would give an empty
// stack, not null.
QWidget *fields(int count)
{
    QList<QWidget *> out;
    for (int i = 0; i < count; ++i)
        out << fieldPlaceholder();
    return count == 1 ? out.first() : new LeaseContentStack(out, 10, 14);
}

// The section icon is real but muted. Its fill of 0 has no alpha, so LeaseIconTile paints no box
// behind it.
QWidget *sectionPlaceholder(char32_t icon, QWidget *content)
{
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins({});
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setSpacing(12);
    const QRgb muted = core::KitTheme::current().scheme.onSurfaceVariant;
    row->addWidget(new LeaseIconTile(icon, 22, {28, 28}, muted, 0, 0));
    row->addWidget(new AppSkeletonBone(150, 20));
    row->addStretch(1);
    column->addLayout(row);
    column->addSpacing(20);
    column->addWidget(content);
    return new LeaseCardSurface(body);
}

// Equal stretch factors share a row's width evenly among its three cells.
QWidget *ledgerRows()
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins({});
    column->setSpacing(16);
    for (int r = 0; r < 5; ++r) {
        auto *row = new QHBoxLayout;
        row->setSpacing(12);
        for (int c = 0; c < 3; ++c)
            row->addWidget(new AppSkeletonBone(std::nullopt, 24), 1);
        column->addLayout(row);
    }
    return box;
}

QWidget *wrapped(QWidget *content)
{
    auto *skeleton = new core::AppSkeleton(content, true);
    skeleton->setAccessibleName(core::kitText("loadingContent"));
    return skeleton;
}

} // namespace

// sectionFields() becomes {1, 3, 0} for tabs 0 and 1, {4, 2, 2} for tab 2 and stays empty for tab
// 3. An index outside 0 to 3 is not rejected: it gets the sections of tab 1 with another middle
// icon.
LeaseEditorSkeleton::LeaseEditorSkeleton(int tabIndex, QWidget *parent)
    : QWidget(parent), m_tabIndex(tabIndex)
{
    QWidget *page;
    if (tabIndex == 3) {
        page = sectionPlaceholder(0xe865 /* book */, ledgerRows());
        m_sectionFields = {};
    } else {
        QList<QWidget *> main;
        if (tabIndex != 2) {
            main << sectionPlaceholder(
                tabIndex == 0 ? 0xe88a /* house */ : 0xe7fe /* add person */, fields(1));
            m_sectionFields << 1;
        }
        const int middle = tabIndex == 2 ? 4 : 3;
        main << sectionPlaceholder(tabIndex == 0 ? 0xe7ee /* building */
                : tabIndex == 1                  ? 0xe7fd
                                                 : 0xe873,
            fields(middle));
        m_sectionFields << middle;
        if (tabIndex == 2) {
            main << sectionPlaceholder(0xef63 /* payments */, fields(2));
            m_sectionFields << 2;
        }
        QWidget *side;
        if (tabIndex == 2) {
            side = sectionPlaceholder(0xe2c7 /* folder */, fields(2));
            m_sectionFields << 2;
        } else {
            side = sectionPlaceholder(0xe3f4 /* image */, new AppSkeletonBone(std::nullopt, 210));
            // The image area holds no fields, but its 0 keeps the side section as the last entry
            // of the list.
            m_sectionFields << 0;
        }
        auto *columns = new LeaseDetailsFormColumns(new LeaseContentStack(main, 10, 14), side);
        page = new LeaseDetailsFormLayout(
            {new AppSkeletonBone(76, 36), new AppSkeletonBone(104, 36)}, {columns});
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(
        wrapped(new LeaseWorkspaceListView({new LeaseWorkspace(page, LeaseKitRules::pageMaxWidth)})));
}

namespace {

// A list row with a circle, two text lines and a trailing bone; only the text column stretches.
class ListRow : public QWidget {
public:
    explicit ListRow(int titleWidth)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 12, 12, 12);
        row->setSpacing(10);
        row->addWidget(new core::AppSkeletonCircle(36));
        auto *column = new QVBoxLayout;
        column->setSpacing(8);
        column->addWidget(new AppSkeletonBone(titleWidth, 14), 0, Qt::AlignLeft);
        column->addWidget(new AppSkeletonBone(std::nullopt, 10));
        row->addLayout(column, 1);
        row->addWidget(new AppSkeletonBone(66, 26));
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const ColorScheme &s = core::KitTheme::current().scheme;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        // A surfaceContainerLow of 0 counts as not set, and the plain surface colour steps in.
        p.setBrush(core::qc(s.surfaceContainerLow ? s.surfaceContainerLow : s.surface));
        p.drawRoundedRect(rect(), 14, 14);
    }
};

} // namespace

// The middle title is wider, 188 against 142, so the rows do not look identical.
LeaseListSkeleton::LeaseListSkeleton(QWidget *parent) : QWidget(parent)
{
    auto *box = new QWidget;
    auto *column = new QVBoxLayout(box);
    column->setContentsMargins(8, 8, 8, 8);
    column->setSpacing(8);
    for (int width : {142, 188, 142})
        column->addWidget(new ListRow(width));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins({});
    layout->addWidget(wrapped(box));
}
