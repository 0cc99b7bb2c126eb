#pragma once

#include "features/properties/presentation/pages/records/property_record_actions.h"

#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace routing {
class PageContext;
}

namespace properties {

// Asks whether to delete the `count` chosen records of the kind; `confirmed` runs on Delete only.
void askDeleteRecords(QWidget *screen, const routing::PageContext &context, PropertyRecordKind kind,
    int count, std::function<void()> confirmed);

// Deletes the rows one by one for the account of `scope`: the first refusal or a change of account
// stops the run, what was deleted before stays deleted, and the touched properties are re-projected
// and signalled once. The start and the outcome are told on `screen` while `alive` holds and the
// account is the same. Gives the number of records deleted.
QCoro::Task<int> deleteRecords(QWidget *screen, const routing::PageContext &context,
    PropertyRecordServices services, PropertyRecordScope scope, PropertyRecordKind kind,
    std::vector<pms::PropertyRecordRow> rows, std::shared_ptr<bool> alive);

} // namespace properties
