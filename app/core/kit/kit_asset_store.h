#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace core {

// Texts of the application's assets (":/assets/…"), read once on a background worker and kept.
namespace KitAssetStore {
// Answers on the UI thread while `receiver` lives: the text, or the reason it cannot be read.
void loadText(
    const QString &assetPath, QObject *receiver, std::function<void(std::optional<QString>, QString)> done);
} // namespace KitAssetStore

} // namespace core
