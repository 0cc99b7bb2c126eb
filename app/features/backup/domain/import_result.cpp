/*
 * Maps each import stage to a fixed text, so code that holds only the enum value can pass it on as
 * a string.
 */
#include "features/backup/domain/import_result.h"

namespace backup {

QString importStageText(ImportStage stage)
{
    // Without a default case, a compiler that checks enum switches can warn when a new stage has
    // no text here.
    switch (stage) {
    case ImportStage::validating:
        return QStringLiteral("ImportStage.validating");
    case ImportStage::clearingExisting:
        return QStringLiteral("ImportStage.clearingExisting");
    case ImportStage::properties:
        return QStringLiteral("ImportStage.properties");
    case ImportStage::tenants:
        return QStringLiteral("ImportStage.tenants");
    case ImportStage::contracts:
        return QStringLiteral("ImportStage.contracts");
    case ImportStage::agreements:
        return QStringLiteral("ImportStage.agreements");
    case ImportStage::payments:
        return QStringLiteral("ImportStage.payments");
    case ImportStage::logs:
        return QStringLiteral("ImportStage.logs");
    case ImportStage::finalizing:
        return QStringLiteral("ImportStage.finalizing");
    }
    // Reached only by a value outside the enumerators, such as one cast from an int; gives a null
    // QString.
    return {};
}

} // namespace backup
