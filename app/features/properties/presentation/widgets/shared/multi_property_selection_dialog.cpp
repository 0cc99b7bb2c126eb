#include "features/properties/presentation/widgets/shared/multi_property_selection_dialog.h"

#include "core/kit/crafted_dialog.h"
#include "core/kit/kit_theme.h"
#include "i18n/translations.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace properties {

namespace {

QString pickerText(const char *key)
{
    return SlangUtils::tr(QString::fromLatin1(key));
}

} // namespace

MultiPropertyTreeModel::MultiPropertyTreeModel(
    MultiPropertySelection &selection, QHash<QString, QString> names, QObject *parent)
    : QAbstractItemModel(parent), m_selection(selection), m_names(std::move(names))
{
}

void MultiPropertyTreeModel::setFlat(std::optional<QStringList> ids)
{
    beginResetModel();
    m_flat = std::move(ids);
    endResetModel();
}

quintptr MultiPropertyTreeModel::keyOf(const QString &id) const
{
    auto found = m_keys.constFind(id);
    if (found != m_keys.constEnd())
        return *found;
    m_ids.append(id);
    const quintptr key = quintptr(m_ids.size());
    m_keys.insert(id, key);
    return key;
}

QString MultiPropertyTreeModel::idOf(const QModelIndex &index) const
{
    if (!index.isValid() || index.internalId() == 0 || index.internalId() > quintptr(m_ids.size()))
        return {};
    return m_ids.at(qsizetype(index.internalId()) - 1);
}

QList<QString> MultiPropertyTreeModel::childrenOf(const QString &id) const
{
    if (m_flat)
        return id.isEmpty() ? QList<QString>(m_flat->begin(), m_flat->end()) : QList<QString> {};
    return id.isEmpty() ? m_selection.roots() : m_selection.children(id);
}

QModelIndex MultiPropertyTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    const QList<QString> children = childrenOf(idOf(parent));
    if (row < 0 || row >= children.size() || column != 0)
        return {};
    return createIndex(row, column, keyOf(children.at(row)));
}

QModelIndex MultiPropertyTreeModel::parent(const QModelIndex &child) const
{
    if (m_flat)
        return {};
    const auto parentId = m_selection.parentOf(idOf(child));
    if (!parentId)
        return {};
    const auto grand = m_selection.parentOf(*parentId);
    const QList<QString> siblings = grand ? m_selection.children(*grand) : m_selection.roots();
    return createIndex(int(siblings.indexOf(*parentId)), 0, keyOf(*parentId));
}

int MultiPropertyTreeModel::rowCount(const QModelIndex &parent) const
{
    if (parent.isValid() && parent.column() != 0)
        return 0;
    return int(childrenOf(idOf(parent)).size());
}

QVariant MultiPropertyTreeModel::data(const QModelIndex &index, int role) const
{
    const QString id = idOf(index);
    if (id.isEmpty())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole:
        return m_names.value(id);
    case Qt::CheckStateRole: {
        if (m_selection.isSelected(id))
            return Qt::Checked;
        return m_selection.selectedCount(id) > 0 ? Qt::PartiallyChecked : Qt::Unchecked;
    }
    default:
        return {};
    }
}

bool MultiPropertyTreeModel::setData(const QModelIndex &index, const QVariant &, int role)
{
    const QString id = idOf(index);
    if (role != Qt::CheckStateRole || id.isEmpty() || !onToggle)
        return false;
    onToggle(id);
    return true;
}

Qt::ItemFlags MultiPropertyTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable;
}

MultiPropertySelectionDialog *MultiPropertySelectionDialog::open(
    QWidget *parent, std::vector<Property> candidates, Options options)
{
    auto *content = new MultiPropertySelectionDialog(std::move(candidates), std::move(options));
    core::CraftedDialogOptions o;
    o.title = pickerText("selectProperties");
    o.message = content->m_options.description.value_or(pickerText("selectPropertiesDescription"));
    o.content = content;
    o.maxWidth = 520;
    o.contentBackgroundColor = core::KitTheme::current().scaffoldBackground;
    o.confirmText = content->m_options.confirmLabel.value_or(QStringLiteral("export"));
    o.cancelText = QStringLiteral("cancel");
    o.confirmEnabled = false;
    QPointer<MultiPropertySelectionDialog> self(content);
    o.onConfirm = [self] {
        if (!self || self->m_busy || self->m_selection.selectedIds().isEmpty())
            return;
        if (self->m_options.onConfirm)
            self->m_options.onConfirm(self->m_selection.selectedIds());
    };
    auto *dialog = new core::CraftedDialog(o, parent);
    dialog->setObjectName(QStringLiteral("multiPropertyPicker"));
    content->m_dialog = dialog;
    core::CraftedDialog::open(dialog, parent, false);
    content->refresh();
    return content;
}

MultiPropertySelectionDialog::MultiPropertySelectionDialog(std::vector<Property> candidates, Options options)
    : m_options(std::move(options))
{
    setObjectName(QStringLiteral("multiPropertyPickerContent"));
    for (const Property &property : candidates) {
        const QString id = property.propertyId.value_or(QString());
        if (id.isEmpty())
            continue;
        m_names.insert(id, property.propertyName);
        m_loadOrder << id;
    }
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("propertyPickerSearch"));
    m_search->setClearButtonEnabled(true);
    m_search->setMinimumHeight(40);
    m_search->setPlaceholderText(pickerText("propertySearchHint"));
    m_search->setAccessibleName(m_search->placeholderText());
    layout->addWidget(m_search);

    auto *toolbar = new QHBoxLayout;
    m_selectAll = new QPushButton(this);
    m_selectAll->setObjectName(QStringLiteral("property-picker-select-all"));
    m_selectAll->setFlat(true);
    toolbar->addWidget(m_selectAll);
    m_expand = new QToolButton(this);
    m_expand->setObjectName(QStringLiteral("property-picker-expand-all"));
    m_expand->setToolButtonStyle(Qt::ToolButtonTextOnly);
    toolbar->addWidget(m_expand);
    toolbar->addStretch();
    layout->addLayout(toolbar);

    m_model = new MultiPropertyTreeModel(m_selection, m_names, this);
    m_model->onToggle = [this](const QString &id) { toggle(id); };
    m_view = new QTreeView(this);
    m_view->setObjectName(QStringLiteral("propertyPickerTree"));
    m_view->setAccessibleName(pickerText("selectProperties"));
    m_view->setHeaderHidden(true);
    m_view->setUniformRowHeights(true);
    m_view->setMinimumHeight(240);
    m_view->setModel(m_model);
    layout->addWidget(m_view, 1);

    m_searchDebounce.setSingleShot(true);
    m_searchDebounce.setInterval(searchDebounceMs);
    connect(m_search, &QLineEdit::textChanged, this, [this] { m_searchDebounce.start(); });
    connect(&m_searchDebounce, &QTimer::timeout, this, &MultiPropertySelectionDialog::applySearch);
    connect(m_selectAll, &QPushButton::clicked, this, [this] { toggleAll(); });
    connect(m_expand, &QToolButton::clicked, this, [this] {
        if (m_busy || m_model->isFlat())
            return;
        m_expanded = !m_expanded;
        if (m_expanded)
            m_view->expandAll();
        else
            m_view->collapseAll();
        refresh();
    });
    prepare(std::move(candidates));
}

QCoro::Task<> MultiPropertySelectionDialog::prepare(std::vector<Property> candidates)
{
    QPointer<MultiPropertySelectionDialog> self(this);
    auto ready = m_selection.prepare(
        std::move(candidates), m_options.initialSelection, [self] { return !self.isNull(); });
    const bool done = co_await std::move(ready);
    if (!self || !done)
        co_return;
    // Each property's path, root first, so that "Tower 101" finds room 101 of the tower.
    for (const QString &id : std::as_const(m_loadOrder)) {
        QStringList names {m_names.value(id)};
        std::optional<QString> up = m_selection.parentOf(id);
        for (int step = 0; up && step < 64; ++step, up = m_selection.parentOf(*up))
            names.prepend(m_names.value(*up));
        m_paths.insert(id, names.join(QLatin1Char(' ')).toLower());
    }
    m_busy = false;
    m_model->setFlat(std::nullopt);
    refresh();
}

QCoro::Task<> MultiPropertySelectionDialog::toggle(QString id)
{
    if (m_busy)
        co_return;
    QPointer<MultiPropertySelectionDialog> self(this);
    m_busy = true;
    refresh();
    auto toggled = m_selection.toggle(std::move(id), [self] { return !self.isNull(); });
    co_await std::move(toggled);
    if (!self)
        co_return;
    m_busy = false;
    refresh();
}

QCoro::Task<> MultiPropertySelectionDialog::toggleAll()
{
    if (m_busy)
        co_return;
    QPointer<MultiPropertySelectionDialog> self(this);
    m_busy = true;
    refresh();
    auto toggled = m_selection.toggleAll([self] { return !self.isNull(); });
    co_await std::move(toggled);
    if (!self)
        co_return;
    m_busy = false;
    refresh();
}

void MultiPropertySelectionDialog::applySearch()
{
    if (m_busy)
        return;
    const QString text = m_search->text().trimmed().toLower();
    if (text.isEmpty()) {
        m_model->setFlat(std::nullopt);
        if (m_expanded)
            m_view->expandAll();
        refresh();
        return;
    }
    QStringList matches;
    for (const QString &id : std::as_const(m_loadOrder))
        if (m_paths.value(id).contains(text))
            matches << id;
    m_model->setFlat(matches);
    refresh();
}

void MultiPropertySelectionDialog::refresh()
{
    const bool any = !m_selection.selectedIds().isEmpty();
    m_selectAll->setText(pickerText(any ? "deselectAll" : "selectAll"));
    m_selectAll->setAccessibleName(m_selectAll->text());
    m_selectAll->setEnabled(!m_busy);
    m_expand->setText(pickerText(m_expanded ? "collapse" : "expand"));
    m_expand->setAccessibleName(m_expand->text());
    m_expand->setEnabled(!m_busy && !m_model->isFlat());
    m_search->setEnabled(!m_busy || m_selection.size() > 0);
    m_view->viewport()->update();
    if (m_dialog && m_dialog->confirmButton())
        m_dialog->confirmButton()->setEnabled(!m_busy && any);
}

} // namespace properties
