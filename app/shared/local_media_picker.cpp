/*
 * Wraps the system's open-file dialog in a coroutine and hands it out as a picker callback. A
 * chosen path is registered with the image loader before it is returned; a cancelled dialog gives
 * nullopt.
 */
#include "shared/local_media_picker.h"

#include "core/kit/kit_image_loader.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QStandardPaths>

namespace {

// The parameters are taken by value, so the coroutine keeps its own copies, independent of the
// lambda that started it.
QCoro::Task<std::optional<core::PickedLocalFile>> pickWithSystemDialog(
    QPointer<QWidget> parent, QStringList extensions)
{
    QString filter;
    if (extensions.isEmpty()) {
        filter = QStringLiteral("Images (*.png *.jpg *.jpeg *.webp *.avif *.gif *.bmp)");
    } else {
        QStringList patterns;
        // Extensions come without a dot: pdf and png give "Files (*.pdf *.png)".
        for (const QString &extension : extensions)
            patterns.append(QStringLiteral("*.") + extension);
        filter = QStringLiteral("Files (%1)").arg(patterns.join(u' '));
    }
    const QString path = QFileDialog::getOpenFileName(
        parent, QString(), QStandardPaths::writableLocation(QStandardPaths::PicturesLocation), filter);
    if (path.isEmpty())
        co_return std::nullopt;
    // The user chose this file: its preview may be shown wherever it lies.
    core::KitImageLoader::instance().allowPickedFile(path);
    co_return core::PickedLocalFile {path, QFileInfo(path).fileName(), std::nullopt};
}

} // namespace

core::LocalMediaUtility::FilePicker systemLocalMediaPicker(QWidget *parent)
{
    // The picker may outlive the widget; the QPointer is then null and the dialog opens without a
    // parent.
    return [parent = QPointer<QWidget>(parent)](
               QStringList extensions) { return pickWithSystemDialog(parent, std::move(extensions)); };
}
