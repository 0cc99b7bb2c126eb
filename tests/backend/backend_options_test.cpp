/*
 * Checks how BackendOptions::fromCommandLine settles the data folder and the body limits from the
 * command line, the environment and built-in defaults. The environment values are held by local
 * objects that live to the end of each test, so they also apply to the later calls in it.
 */
#include "backend_options.h"
#include "support/scoped_environment.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(BackendOptions, DataFolderDefaultsToTheUsersDataFolder)
{
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    const ScopedEnvironment data("TAVENOR_BACKEND_DATA", QByteArray());
    const ScopedEnvironment xdg("XDG_DATA_HOME", home.path().toUtf8());
    QStringList notes;
    const backend::BackendOptions options
        = backend::BackendOptions::fromCommandLine({"tavenor-backend"}, &notes);
    EXPECT_EQ(QDir::cleanPath(options.dataFolder), QDir(home.path()).filePath("tavenor-backend"));
    // The added slash keeps a sibling folder whose name merely begins like the current one from
    // matching.
    EXPECT_FALSE(options.dataFolder.startsWith(QDir::currentPath() + u'/'));
    EXPECT_TRUE(notes.join('\n').contains(options.dataFolder));

    // --data wins although XDG_DATA_HOME is still set. The notes pointer may be null.
    const backend::BackendOptions given = backend::BackendOptions::fromCommandLine(
        {"tavenor-backend", "--data", home.filePath("own")}, nullptr);
    EXPECT_EQ(given.dataFolder, home.filePath("own"));
}

TEST(BackendOptions, BodyLimitsComeFromTheCommandLineOrTheEnvironment)
{
    const ScopedEnvironment body("TAVENOR_BACKEND_MAX_BODY_BYTES", "12345");
    const ScopedEnvironment upload("TAVENOR_BACKEND_MAX_UPLOAD_BYTES", QByteArray());
    const backend::BackendOptions fromEnvironment
        = backend::BackendOptions::fromCommandLine({"tavenor-backend"}, nullptr);
    EXPECT_EQ(fromEnvironment.http.maxBodyBytes, 12345);
    // Compared with a fresh HttpLimits, so the test follows a changed default.
    EXPECT_EQ(fromEnvironment.http.maxUploadBytes, backend::HttpLimits().maxUploadBytes);

    const backend::BackendOptions given = backend::BackendOptions::fromCommandLine(
        {"tavenor-backend", "--max-body-bytes", "999", "--max-upload-bytes", "1000000000"}, nullptr);
    // 999 wins over the 12345 still in the environment.
    EXPECT_EQ(given.http.maxBodyBytes, 999);
    EXPECT_EQ(given.http.maxUploadBytes, 1000000000);
    // A value that is not a size keeps the default.
    const backend::BackendOptions wrong = backend::BackendOptions::fromCommandLine(
        {"tavenor-backend", "--max-body-bytes", "lots", "--max-upload-bytes", "-5"}, nullptr);
    // The environment still says 12345, yet a bad option gives the built-in default and does not
    // fall back to that value.
    EXPECT_EQ(wrong.http.maxBodyBytes, backend::HttpLimits().maxBodyBytes);
    EXPECT_EQ(wrong.http.maxUploadBytes, backend::HttpLimits().maxUploadBytes);
}

} // namespace
