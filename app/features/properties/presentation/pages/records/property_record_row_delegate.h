#pragma once

#include "features/properties/presentation/pages/records/property_records_page.h"
#include "shared/list_row_delegate.h"

#include <functional>

namespace properties {

// Whether a row is an expense or issue that has been resolved.
bool resolvedRecordRow(const pms::PropertyRecordRow &row);

// The name a row is known by: its owner's name or its log's title.
QString recordRowTitle(const pms::PropertyRecordRow &row);
// What a row says under its title: its state, and the amount or the owner's share and contact.
QString recordRowDetail(const pms::PropertyRecordRow &row, const QString &currency);

// The count and expense sum of a pending or resolved section of one property's records.
struct RecordSection {
    bool resolved = false;
    int count = 0;
    double amount = 0;
};

// One step of a group heading's path, drawn as a chip: the property itself first, then up to the
// top. Steps that do not fit the width are left out.
struct RecordTrailChip {
    QRect rect;
    pms::PropertyRecordBreadcrumb step;
    QString text; // elided to fit
};

// One record: its title and what it holds, under a heading with its property's type and its path as
// chips where the rows of a new property start (the rows come ordered by property) and, for expenses and
// issues, under the heading of its pending or resolved section, which folds its rows away. The
// dots at its end open its menu.
class PropertyRecordRowDelegate final : public ListRowDelegate {
public:
    static constexpr int headingHeight = 64;
    static constexpr int chipHeight = 28;
    static constexpr int sectionHeight = 30;
    static constexpr int dotsWidth = 36;

    PropertyRecordRowDelegate(const KeysetListModel<PropertyRecordListPage> &model,
        std::function<QString()> currency, bool logs, std::function<bool(int row)> sectionOpen,
        PropertyRecordKind kind, QObject *parent);

    bool inRange(int row) const;
    bool startsGroup(int row) const;
    bool startsSection(int row) const;
    RecordSection sectionAt(int first) const;
    // The heading band of a section in a row's rectangle; empty when the row starts none.
    QRect sectionBand(const QRect &rowRect, int row) const;
    // The record's own card in a row's rectangle; empty in a folded section.
    QRect body(const QRect &rowRect, int row) const;
    QRect dots(const QRect &rowRect, int row) const;
    QString sectionTitle(const RecordSection &section) const;
    // The path chips of a row that starts a group; none for any other row.
    QList<RecordTrailChip> trailChips(const QRect &rowRect, int row) const;
    // The chip with the keyboard focus, by row and chip index, drawn with a focus ring.
    void setFocusedChip(std::function<std::pair<int, int>()> focused) { m_focusedChip = std::move(focused); }
    // How a section's total reads; none: the amount in the rental currency.
    void setTotalText(std::function<QString(double)> total) { m_total = std::move(total); }

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override;
    void paint(
        QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const override;

protected:
    void paintRow(QPainter &painter, const QRect &content, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override;

private:
    static constexpr int chevronWidth = 22;
    void paintTrail(QPainter &painter, const QRect &rowRect, int row) const;

    const KeysetListModel<PropertyRecordListPage> &m_model;
    std::function<QString()> m_currency;
    bool m_logs;
    std::function<bool(int)> m_sectionOpen;
    PropertyRecordKind m_kind;
    std::function<std::pair<int, int>()> m_focusedChip;
    std::function<QString(double)> m_total;
};

} // namespace properties
