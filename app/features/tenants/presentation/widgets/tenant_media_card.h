#pragma once

#include <QByteArray>
#include <QFrame>
#include <QString>

#include <optional>

class QLabel;
class QPushButton;

namespace core {
class AdaptiveMediaImage;
}

namespace lease {

// One image of the tenant editor's files section: its title (with a check while it holds an
// image), a preview of the picked or the stored image, a button that picks one ("Choose image",
// "Replace", "Preparing…") and, while there is something to remove, a Remove button.
class TenantMediaCard final : public QFrame {
    Q_OBJECT
public:
    struct Texts {
        QString title;
        QString choose;
        QString replace;
        QString preparing;
        QString remove;
    };
    struct Content {
        std::optional<QByteArray> picked;
        QString existingUrl;
        bool removed = false;
        bool preparing = false;
        // Another pick or a write is under way: nothing here can be pressed.
        bool locked = false;

        bool hasExisting() const { return !removed && !existingUrl.trimmed().isEmpty(); }
        bool holdsMedia() const { return picked.has_value() || hasExisting(); }
        bool canRemove() const { return picked.has_value() || hasExisting(); }
    };

    TenantMediaCard(char32_t icon, const QString &objectName, QWidget *parent = nullptr);

    void setTexts(Texts texts);
    void setContent(Content content);
    const Content &content() const { return m_content; }
    QPushButton *pickButton() const { return m_pick; }
    QPushButton *removeButton() const { return m_remove; }

signals:
    void pickRequested();
    void removeRequested();

private:
    void render();

    char32_t m_icon;
    Texts m_texts;
    Content m_content;
    QString m_shownSource;
    std::optional<QByteArray> m_shownBytes;
    QLabel *m_title = nullptr;
    QWidget *m_check = nullptr;
    core::AdaptiveMediaImage *m_preview = nullptr;
    QPushButton *m_pick = nullptr;
    QPushButton *m_remove = nullptr;
};

} // namespace lease
