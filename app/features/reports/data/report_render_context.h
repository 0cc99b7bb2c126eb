#pragma once

#include "features/lease/domain/entities/agreement.h"
#include "features/lease/domain/entities/payment.h"
#include "features/properties/domain/entities/property.h"
#include "features/properties/domain/entities/property_log.h"
#include "features/settings/domain/app_settings.h"

#include <QByteArray>
#include <QColor>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>

class Translations;

namespace reports {

// Lookups over a report's lists, built once inside the worker. An absent id is a key of its own
// (the empty text).
struct ReportDataIndex {
    QHash<QString, lease::Agreement> agreementsById;
    QHash<QString, QList<lease::Agreement>> agreementsByContract;
    // Through each payment's agreement; a payment of an unknown agreement is left out.
    QHash<QString, QList<lease::Payment>> paymentsByContract;
    QHash<QString, QList<properties::PropertyLog>> logsByProperty;

    ReportDataIndex() = default;
    ReportDataIndex(const QList<lease::Agreement> &agreements, const QList<lease::Payment> &payments,
        const QList<properties::PropertyLog> &logs);
};

// What a report takes from the interface before it renders on a worker: plain values only.
struct ReportRenderContext {
    QHash<QString, QString> texts;
    // Floor name to its display name in the user's language.
    QHash<QString, QString> floorNames;
    QColor accentColor;
    bool useEthiopianCalendar = false;
    // The report font set's files, in order; empty for spreadsheets (Helvetica would be used).
    QList<QByteArray> fontBytes;
    std::optional<QByteArray> appIconBytes;
    QString localeName = QStringLiteral("en_US");
    int dueSoonDays = 3;
    // The workspace the report is of: the author of its PDF.
    QString workspaceName;

    // The captured text, else the key itself.
    QString text(const QString &key) const { return texts.value(key, key); }
    QString floor(const QString &name) const { return floorNames.value(name, name); }

    // The report keys captured, in order; the ledger's keys follow them.
    static const QStringList &reportKeys();

    struct Options {
        QColor primaryColor = QColor(0x1F, 0x4E, 0x79);
        bool withPdfAssets = false;
        // Defaults to the application's icon.
        std::optional<QByteArray> appIconBytes;
        // Keys a document reads beside the report and ledger keys.
        QStringList extraKeys;
        QString workspaceName;
    };
    // On the interface's thread, for the page that asks for the report: the texts of the report and
    // ledger keys in the user's language, the display names of the floors among the properties,
    // the calendar in force, the locale of the user's language, the due-soon window of the settings
    // (3 days without settings) and with PDF assets the font set and icon. Returns to the event loop
    // after every 512 properties; throws std::logic_error "Report page closed" once the page is gone.
    static QCoro::Task<ReportRenderContext> capture(QPointer<QObject> page, const Translations &translations,
        QList<properties::Property> properties, const settings::AppSettings *settings, Options options);
};

// The application icon drawn in report headers (PNG).
QByteArray reportAppIcon();

} // namespace reports
