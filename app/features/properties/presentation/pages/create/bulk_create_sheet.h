#pragma once

#include "config/router/page_context.h"

#include "features/properties/presentation/pages/create/bulk_create_sheet_state.h"
#include "features/properties/presentation/widgets/forms/property_creation_summary.h"

#include <QHash>
#include <QWidget>

#include <functional>

class QHBoxLayout;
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
class BulkCounter;

// Many properties in one action: buildings with their floors and rooms under sites, new levels of a
// building, or new rooms of a floor, with the totals of what Create will add. Every count is a
// counter held within its bounds.
class BulkCreateSheet : public QWidget {
    Q_OBJECT
public:
    BulkCreateSheet(catalogue::PropertyBloc &bloc, core::PropertyType level, std::optional<QString> parentId,
        QWidget *parent = nullptr);
    const BulkCreateSheetState &state() const { return m_state; }
    // The sheet reads nothing stored but its parent, which is the account's: another account signed
    // in closes a sheet opened under a parent (through onReviewProperties).
    void followWorkspace(const routing::PageContext &context);
    void submit();
    std::function<void()> onCreated;
    // "Review Properties" after a failed request: closes the sheet and shows the catalogue.
    std::function<void()> onReviewProperties;
    // The banner's text for the level; none at the room level.
    static std::optional<QString> subtitleFor(core::PropertyType level);

    static constexpr int wideWidth = 840;
    // The header toggle's choice; none: the summary shows where the layout has room for it.
    std::optional<bool> summaryVisibility() const { return m_summaryVisibility; }
    void setSummaryVisibility(std::optional<bool> visible);
    // Whether the summary shows now.
    bool showSummary() const { return m_summaryVisibility.value_or(m_wide); }
    bool isWide() const { return m_wide; }
    // What Create adds now, as the summary shows it.
    PropertyCreationSummary::Values summaryValues() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void build();
    // Builds again, the focus back on the control of the same name.
    void rebuildKeepingFocus();
    // Reads the site and name fields into the state.
    void collect();
    void refreshSummary();
    // Create spans the footer on a phone-wide window, else stands at its end.
    void placeCreate();
    // A count moved: the summary and Create follow, and the form is built again once its levels
    // or site choices no longer match.
    void countChanged();

    // The sections of a form, one column below the wide width; from it the leading ones on the
    // left and the summary (when asked) with the rest on the right.
    QWidget *buildBulkFormSections(int leading, const QList<QWidget *> &sections, bool includeSummary = true);
    QWidget *buildFormForPropertyType();
    QWidget *buildSiteCreationForm();
    QWidget *buildBuildingGroup(int group);
    QWidget *buildBuildingLevelForm();
    QWidget *buildFloorLevelForm();
    QWidget *buildIntroductionBanner();
    QWidget *buildRecoveryNotice();
    // A counter of the form, named for the tests and kept out of reach while locked.
    BulkCounter *labeledSlider(const QString &label, int maximum, std::function<void(int)> onChanged,
        int value, const QString &name);
    QWidget *buildRoomConfigurationSection(int group, int basements, int floors, bool equal, int rooms,
        const QList<int> &counts, std::function<void(int, int)> onLevel, std::function<void(int)> onRooms,
        std::function<void(bool)> onEqual);
    QList<QWidget *> buildIndividualFloorRoomInputs(int group, int basements, int floors,
        const QList<int> &counts, std::function<void(int, int)> onLevel);
    core::CraftedTextFormField *textField(int group, const char *label, const QString &caption,
        const char *hint, const QString &value, char32_t icon);
    bool locked() const { return m_state.isLocked() || m_state.isCreating(); }

    catalogue::PropertyBloc &m_bloc;
    BulkCreateSheetState m_state;
    // Equal rooms on every new level of the group (-1: the sheet's own building), or a count each.
    void setEqualRooms(int group, bool equal);
    void setReuseSite(int group, bool on);
    // The earlier group whose site a reusing group takes.
    void chooseSite(int group, int source);
    // Takes a building group out; those that took its site keep the site as their own.
    void removeGroup(int group);
    void addGroup();
    // Builds again once the levels shown no longer match the floors and basements chosen; not while
    // a slider is held.
    void rebuildWhenLevelsChanged();
    bool levelsStale() const;
    // What the reuse switches and site choices show, to know when the typed sites change them.
    QString siteSignature() const;
    QString m_builtSites;

    QList<BulkCounter *> m_counters;
    // The levels given a count of their own, by group, as built.
    QHash<int, int> m_levelFields;
    bool m_rebuildPending = false;
    // By group; no site field for a group that takes an earlier site, or under the sheet's site.
    QList<core::CraftedTextFormField *> m_siteFields, m_nameFields;
    PropertyCreationSummary *m_summary = nullptr, *m_pinnedSummary = nullptr;
    QString m_failure; // the failed request's message
    std::optional<bool> m_summaryVisibility;
    bool m_wide = false;
    PropertyActionButton *m_create = nullptr;
    QHBoxLayout *m_footer = nullptr;
};

} // namespace properties
