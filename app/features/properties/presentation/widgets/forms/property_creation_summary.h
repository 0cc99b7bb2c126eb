#pragma once

#include "features/properties/domain/bulk_building_plan.h"

#include <QWidget>

namespace properties {

// What a bulk creation will add: the total, one chip per kind of property, and a line of chips for
// each planned building. It shows only the numbers it is given.
class PropertyCreationSummary final : public QWidget {
    Q_OBJECT
public:
    struct Values {
        qint64 total = 0, sites = 0, buildings = 0, floors = 0, basements = 0, rooms = 0;
        QList<BulkBuildingPlan> groups;
        bool existingSite = false; // the planned buildings go into an existing site
    };
    explicit PropertyCreationSummary(const Values &values, QWidget *parent = nullptr);
    void setValues(const Values &values);
    const Values &values() const { return m_values; }

    // A chip's label and value, in the order shown; one list for the totals, one per plan.
    using Stat = std::pair<QString, QString>;
    static QList<Stat> totalStats(const Values &values);
    static QList<Stat> planStats(const BulkBuildingPlan &plan, bool existingSite);
    // "Total Unit" for exactly one, "Total Units" otherwise.
    static QString totalCaption(qint64 total);

private:
    void build();
    Values m_values;
};

} // namespace properties
