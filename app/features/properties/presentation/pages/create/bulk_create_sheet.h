#pragma once

#include "features/properties/presentation/pages/create/bulk_create_sheet_state.h"

#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace catalogue {
class PropertyBloc;
}

namespace core {
class CraftedTextFormField;
}

namespace properties {

class PropertyActionButton;

// Many properties in one action: buildings with their floors and rooms under sites, new levels of a
// building, or new rooms of a floor, with the totals of what Create will add. Counts outside their
// range are named beside their field and nothing is sent.
class BulkCreateSheet : public QWidget {
    Q_OBJECT
public:
    BulkCreateSheet(catalogue::PropertyBloc &bloc, core::PropertyType level, std::optional<QString> parentId,
        QWidget *parent = nullptr);
    const BulkCreateSheetState &state() const { return m_state; }
    void submit();
    std::function<void()> onCreated;

private:
    void build();
    // Reads the inputs; false when a count is out of its range (its field then says so).
    bool collect();
    void refreshSummary();

    catalogue::PropertyBloc &m_bloc;
    BulkCreateSheetState m_state;
    struct Counted {
        core::CraftedTextFormField *field;
        int group; // -1: the sheet's own count
        int *value;
        int max;
    };
    QList<Counted> m_counts;
    QList<core::CraftedTextFormField *> m_siteFields, m_nameFields;
    QLabel *m_summary = nullptr, *m_notice = nullptr;
    PropertyActionButton *m_create = nullptr;
};

} // namespace properties
