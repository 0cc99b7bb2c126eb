/*
 * Folds "." and ".." out of paths anchored at the executable, whatever the working directory.
 */
#include "support/test_paths.h"

#include <QCoreApplication>
#include <QDir>

namespace testsupport {

QString besideTests(const char *relative)
{
    return QDir::cleanPath(
        QDir(QCoreApplication::applicationDirPath()).absoluteFilePath(QString::fromUtf8(relative)));
}

} // namespace testsupport
