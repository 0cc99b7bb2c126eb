#pragma once

namespace core {
class ServiceRegistry;
}
namespace routing {
class PageChanges;
}
namespace settings {
class SettingsBloc;
}
class QObject;

namespace home {

// Connects the window's page changes to the running program: the store's change notices, the read
// model's projection, the session's workspace and the settings that change what pages show. A
// calendar switch first rebuilds the due terms computed in the old calendar, then tells the pages.
// The connections last as long as `context`.
void wirePageChanges(routing::PageChanges &changes, core::ServiceRegistry &registry,
    settings::SettingsBloc &settings, QObject *context);

} // namespace home
