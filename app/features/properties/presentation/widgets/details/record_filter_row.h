#pragma once

#include "core/kit/kit_theme.h"
#include "features/properties/presentation/widgets/details/details_label.h"
#include "features/properties/presentation/widgets/shared/chip_wrap.h"
#include "i18n/translations.h"

#include <QBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

#include <functional>
#include <optional>
#include <span>
#include <vector>

namespace properties {

// The search of a property's records tab and, below it, its status choices (all first), the results
// count and Clear Filters. Each control is named `prefix` + what it is + `suffix`; a status choice
// ends with "-all", "-true" or "-false". Texts are set by the tab.
struct RecordFilterRow {
    QLineEdit *search = nullptr;
    QList<QToolButton *> statusButtons;
    QLabel *results = nullptr;
    QPushButton *clearFilters = nullptr;
    std::vector<std::optional<bool>> values;

    RecordFilterRow(QBoxLayout &column, QWidget *parent, const QString &prefix, const QString &suffix,
        std::span<const std::optional<bool>> statuses, std::function<void(std::optional<bool>)> chosen)
    {
        search = new QLineEdit(parent);
        search->setObjectName(prefix + QStringLiteral("Search") + suffix);
        search->setClearButtonEnabled(true);
        search->setMinimumHeight(36);
        column.addWidget(search);

        auto *filters = new ChipWrap(parent);
        auto *choices = new QWidget(filters);
        auto *row = new QHBoxLayout(choices);
        row->setContentsMargins(0, 0, 0, 0);
        row->setSpacing(4);
        values.assign(statuses.begin(), statuses.end());
        for (const std::optional<bool> value : statuses) {
            auto *button = detailsChoiceButton(prefix + QStringLiteral("Status") + suffix + QLatin1Char('-')
                    + (!value        ? QStringLiteral("all")
                            : *value ? QStringLiteral("true")
                                     : QStringLiteral("false")),
                choices);
            QObject::connect(button, &QToolButton::clicked, parent, [chosen, value] { chosen(value); });
            statusButtons.append(button);
            row->addWidget(button);
        }
        filters->addWidget(choices);
        const Theme &theme = core::KitTheme::current();
        results = detailsLabel(QString(), theme.text.bodySmall, theme.scheme.onSurfaceVariant, filters);
        results->setObjectName(prefix + QStringLiteral("Results") + suffix);
        results->setWordWrap(false);
        filters->addWidget(results);
        clearFilters = new QPushButton(filters);
        clearFilters->setObjectName(prefix + QStringLiteral("ClearFilters") + suffix);
        clearFilters->setFlat(true);
        filters->addWidget(clearFilters);
        column.addWidget(filters);
    }

    // The texts in the language shown (a key per status choice), the choice of `status` checked and
    // Clear Filters while a search or a status is set.
    void show(std::span<const char *const> statusKeys, std::optional<bool> status) const
    {
        search->setPlaceholderText(SlangUtils::tr(QStringLiteral("recordSearchHint")));
        search->setAccessibleName(SlangUtils::tr(QStringLiteral("search")));
        for (qsizetype i = 0; i < statusButtons.size(); ++i) {
            statusButtons[i]->setText(SlangUtils::tr(QString::fromLatin1(statusKeys[i])));
            statusButtons[i]->setAccessibleName(statusButtons[i]->text());
            statusButtons[i]->setChecked(values[i] == status);
        }
        clearFilters->setText(SlangUtils::tr(QStringLiteral("clearFilters")));
        clearFilters->setAccessibleName(clearFilters->text());
        clearFilters->setVisible(active(status));
    }
    bool active(std::optional<bool> status) const
    {
        return !search->text().trimmed().isEmpty() || status.has_value();
    }
};

} // namespace properties
