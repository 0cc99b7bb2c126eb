#pragma once

// The benchmarks' portfolio shape: per 20 properties a site, a building, two floors (slots 2 and 11)
// and sixteen rooms, each room under the floor above it.

#include "core/sql_value.h"

#include <QString>

class BenchPortfolioShape {
public:
    struct Place {
        QString kind;
        core::SqlValue parent;
    };

    // The kind and parent of the property with this id at position i; call for i = 0, 1, 2, ...
    Place next(int i, const QString &id)
    {
        const int slot = i % 20;
        if (slot == 0) {
            m_site = id;
            return {QStringLiteral("site"), nullptr};
        }
        if (slot == 1) {
            m_building = id;
            return {QStringLiteral("building"), m_site};
        }
        if (slot == 2 || slot == 11) {
            m_floor = id;
            return {QStringLiteral("floor"), m_building};
        }
        return {QStringLiteral("room"), m_floor};
    }

private:
    QString m_site;
    QString m_building;
    QString m_floor;
};
