/*
 * Checks that the ledger's payments table stays readable in both theme modes. One pass per mode
 * sets the theme, finds the table header and the card around it, and gathers the header and
 * payment rows as boxes. Each box's fill is then compared with the card's colour and with the ink
 * of its labels and buttons. The theme is global state, so the starting one is put back at the
 * end.
 */
#include "ledger_payments_fixture.h"

#include "shared/lease_kit/lease_surfaces.h"
#include "support/contrast.h"

namespace lease {
namespace {

QColor fillOf(const QWidget *box)
{
    return box->palette().color(QPalette::Window);
}

// The colour a push button's label is drawn in: its own, else the theme's for its look.
QColor labelColorOf(const QPushButton *button, const Theme &t)
{
    // An unset dynamic property gives an invalid QVariant, which moves on to the theme colours
    // below.
    if (const QVariant own = button->property("kitTextColor"); own.isValid())
        return own.value<QColor>();
    const QString variant = button->property("kitVariant").toString();
    return core::qc(variant.isEmpty() ? *t.filledButton.foreground : t.scheme.primary);
}

using LedgerContrastTest = LedgerPaymentsTest;

// Every text of the payments table against the row it sits on, the rows against the card, and each
// status in the colour of its meaning, in light and in dark (the theme switched under a shown page).
TEST_F(LedgerContrastTest, PaymentsTableReadsInLightAndDark)
{
    open();
    struct Status {
        QString text;
        // A function rather than a stored colour, so one list serves both passes and reads the
        // theme in force.
        std::function<QRgb(const Theme &)> role;
    };
    const QList<Status> statuses {
        {QStringLiteral("Paid"), [](const Theme &t) { return t.semantic.success; }},
        {QStringLiteral("Overdue"), [](const Theme &t) { return t.scheme.error; }},
        {QStringLiteral("Upcoming"), [](const Theme &t) { return t.scheme.onSurfaceVariant; }},
    };
    // Both variants are built from this copy's font, flag and seed, so the second pass does not
    // derive from the first.
    const Theme before = core::KitTheme::current();
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        core::KitTheme::instance().setTheme(dark
                ? AppTheme::dark(before.font, before.pinExactPrimary, before.seed)
                : AppTheme::light(before.font, before.pinExactPrimary, before.seed));
        const Theme &t = core::KitTheme::current();
        auto *header = inView<QWidget>(QStringLiteral("payments-header"));
        ASSERT_NE(header, nullptr);
        LeaseCardSurface *card = nullptr;
        // Climbs from the header and stops at the nearest enclosing card; running out of parents
        // leaves null.
        for (QWidget *w = header->parentWidget(); w && !card; w = w->parentWidget())
            card = qobject_cast<LeaseCardSurface *>(w);
        ASSERT_NE(card, nullptr);
        const QColor cardFill = core::qc(card->color());

        QList<QWidget *> boxes {header};
        for (QWidget *w : page->ledgerView()->findChildren<QWidget *>())
            if (w->objectName().startsWith(QStringLiteral("payment-row-")))
                boxes << w;
        // The header counts as one box, so four means at least three payment rows.
        ASSERT_GE(boxes.size(), 4);
        QSet<QString> seen;
        for (QWidget *box : std::as_const(boxes)) {
            SCOPED_TRACE(box->objectName().toStdString());
            const QColor fill = fillOf(box);
            // Qt paints the palette's Window colour by itself only with this flag on; without it
            // the measured fill might not be on screen.
            EXPECT_TRUE(box->autoFillBackground());
            EXPECT_NE(fill.rgba(), cardFill.rgba()) << "a row of the card's own colour has no edge";
            for (QLabel *label : box->findChildren<QLabel *>())
                EXPECT_GE(contrastRatio(label->palette().color(QPalette::WindowText), fill), 4.5)
                    << label->text().toStdString();
            for (QPushButton *button : box->findChildren<QPushButton *>()) {
                const QColor ink = labelColorOf(button, t);
                EXPECT_GE(contrastRatio(ink, fill), 4.5) << button->text().toStdString();
                // Only the first line of the button's text is compared, so "Paid" followed by a
                // second line still matches Paid.
                for (const Status &status : statuses)
                    if (button->objectName().startsWith(QStringLiteral("payment-status-"))
                        && button->text().section(QLatin1Char('\n'), 0, 0) == status.text) {
                        EXPECT_EQ(ink.rgba(), status.role(t)) << status.text.toStdString();
                        seen << status.text;
                    }
            }
        }
        // A status with no matching button would skip its colour check unnoticed; the set counts
        // repeated statuses once.
        EXPECT_EQ(seen.size(), statuses.size())
            << QStringList(seen.begin(), seen.end()).join(u',').toStdString();
    }
    core::KitTheme::instance().setTheme(before);
}

} // namespace
} // namespace lease
