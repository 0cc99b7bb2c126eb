#include <QCoreApplication>
#include <QTextStream>

// Placeholder until the stand-in backend serves its endpoints.
int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stdout) << "tavenor-backend: no endpoints yet\n";
    return 0;
}
