// Writes to a store until it is killed: the writer side of the kill test.
// Usage: store_kill_writer <folder> <seed> <writes>
// Before each write it prints "<op> <id> <name>", after it returns "ok"; op is U (upsert) or
// D (delete). Output is unbuffered, so a line printed is a line the killer sees. After the given
// number of writes it prints "done" and waits for the kill, so the work of a round does not grow
// with the speed of the disk.

#include "core/clock.h"
#include "store/vadar_repository.h"
#include "tools/kill_writer_property.h"

#include <QCoreApplication>
#include <QString>

#include <cstdio>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

void say(const std::string &line)
{
    const std::string text = line + "\n";
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(STDOUT_FILENO, text.data() + written, text.size() - written);
        if (n <= 0)
            return;
        written += std::size_t(n);
    }
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        std::fprintf(stderr, "usage: store_kill_writer <folder> <seed> <writes>\n");
        return 2;
    }
    store::StoreSettings settings;
    settings.backendBaseUrl = QStringLiteral("http://127.0.0.1:54321");
    settings.publicKey = QStringLiteral("public-anon-key");
    settings.storeFolder = QString::fromLocal8Bit(argv[1]);
    core::Result<std::unique_ptr<store::VadarRepository>> created = store::VadarRepository::create(settings);
    if (!created) {
        std::fprintf(stderr, "%s\n", qPrintable(created.error().customErrorMessage));
        return 1;
    }
    store::VadarRepository &repository = **created;
    repository.initialize();

    std::vector<QString> ids;
    for (const store::Property &property : repository.get<store::Property>())
        ids.push_back(*property.propertyId);
    const unsigned seed = unsigned(std::stoul(argv[2]));
    const int writes = std::stoi(argv[3]);
    std::mt19937 random(seed);
    say("ready");
    for (int step = 0; step < writes; ++step) {
        const int pick = int(random() % 4);
        const QString name = QStringLiteral("n%1-%2").arg(seed).arg(step);
        if (ids.empty() || pick < 2) {
            const QString id = QStringLiteral("p%1-%2").arg(seed).arg(step);
            say("U " + id.toStdString() + " " + name.toStdString());
            repository.upsert(killWriterProperty(id, name));
            ids.push_back(id);
        } else if (pick == 2) {
            const QString id = ids[random() % ids.size()];
            say("U " + id.toStdString() + " " + name.toStdString());
            repository.upsert(killWriterProperty(id, name));
        } else {
            const std::size_t at = random() % ids.size();
            const QString id = ids[at];
            say("D " + id.toStdString() + " -");
            repository.remove(killWriterProperty(id, name));
            ids.erase(ids.begin() + std::ptrdiff_t(at));
        }
        say("ok");
    }
    say("done");
    for (;;)
        ::pause();
}
