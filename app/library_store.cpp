/*
 * Reads and writes the library's remembered choices through a settings object opened anew for each
 * call, so nothing is cached between calls.
 */
#include "app/library_store.h"

#include "app/settings.h"

#include <QSettings>

namespace app {

namespace {
// QSettings cannot be copied; the return builds it directly in the caller's expression, where its
// destructor writes out pending changes.
QSettings Store() {
    return QSettings(QSettings::NativeFormat, QSettings::UserScope, kSettingsOrganization, kSettingsApplication);
}
} // namespace

// The convert flow's default answer is to add the header.
bool SettingsLibraryStore::VoiceHeader() const { return Store().value(QStringLiteral("Library/VoiceHeader"), true).toBool(); }

void SettingsLibraryStore::SetVoiceHeader(bool add) { Store().setValue(QStringLiteral("Library/VoiceHeader"), add); }

QString SettingsLibraryStore::ExportFolder() const {
    return Store().value(QStringLiteral("Library/ExportFolder"), QString()).toString();
}

void SettingsLibraryStore::SetExportFolder(const QString& folder) {
    Store().setValue(QStringLiteral("Library/ExportFolder"), folder);
}

QStringList SettingsLibraryStore::RecentFiles() const {
    // A list saved with one file can read back as a plain string; toStringList makes it a
    // one-entry list again.
    return Store().value(QStringLiteral("Library/RecentFiles"), QStringList()).toStringList();
}

void SettingsLibraryStore::SetRecentFiles(const QStringList& files) {
    Store().setValue(QStringLiteral("Library/RecentFiles"), files);
}

} // namespace app
