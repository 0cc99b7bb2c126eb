#pragma once

#include "features/settings/domain/app_settings.h"

#include <QWidget>

#include <functional>
#include <optional>

class QVBoxLayout;

namespace core {
class CraftedTextFormField;
}

namespace settings {

class SettingsBloc;

enum class TemplateKind { expense, issue };

// Reading and checking what the template editor holds.
namespace TemplateRules {
// The title shown: the key's text in the language in effect when the template has one.
QString shownTitle(const PropertyLogTemplate &value, const std::function<QString(const QString &)> &text);
// "1,500.5" style with at most two decimals.
QString amountText(double amount);
// "1500", "12.5": the editor's starting text.
QString editableAmount(double amount);
struct Checked {
    std::optional<QString> titleError, amountError;
    std::optional<PropertyLogTemplate> value;
};
// The editor's fields against the list of its kind; `editing` is the template being changed.
Checked check(const QString &title, const QString &amount, const std::optional<PropertyLogTemplate> &editing,
    const QList<PropertyLogTemplate> &list, const std::function<QString(const QString &)> &text);
} // namespace TemplateRules

// The expense and issue suggestions: the list of one kind, the editor of one template and the
// confirmation of a removal. Every change is sent to the settings controller as whole settings.
class PropertyLogTemplatesSheet : public QWidget {
    Q_OBJECT
public:
    enum class View { list, editor, removal };
    PropertyLogTemplatesSheet(
        SettingsBloc &bloc, std::function<QString(const QString &)> text, QWidget *parent = nullptr);

    View view() const;
    TemplateKind kind() const { return m_kind; }
    void showKind(TemplateKind kind);
    void openEditor(std::optional<PropertyLogTemplate> value);
    void askRemoval(const PropertyLogTemplate &value);
    void backToList();

private:
    QList<PropertyLogTemplate> currentList() const;
    void store(QList<PropertyLogTemplate> list);
    // Checks the editor's fields and shows their errors.
    TemplateRules::Checked checkEditor();
    // The editor in the language now in effect, with what was typed.
    void retranslateEditor();
    void saveEditor();
    void confirmRemoval();
    void rebuild();
    QWidget *buildList();
    // A page of the sheet that leads back to the list, with the column to fill.
    QWidget *pageWithBack(QVBoxLayout *&column);
    QWidget *buildEditor();
    QWidget *buildRemoval();

    SettingsBloc &m_bloc;
    std::function<QString(const QString &)> m_text;
    TemplateKind m_kind = TemplateKind::expense;
    bool m_editorOpen = false;
    std::optional<PropertyLogTemplate> m_editing;
    std::optional<PropertyLogTemplate> m_removing;
    QVBoxLayout *m_box;
    QWidget *m_content = nullptr;
    core::CraftedTextFormField *m_titleField = nullptr;
    core::CraftedTextFormField *m_amountField = nullptr;
    QString m_givenTitle; // the title the editor started with
    bool m_focusTitle = false; // the editor's first focus is still to come
};

void showPropertyLogTemplatesSheet(
    QWidget *from, SettingsBloc &bloc, std::function<QString(const QString &)> text);

} // namespace settings
